// The fonts plug-ins opened through the API table and left open.
#pragma once

// Closes the fonts the code of that library (a link map, as
// PluginLibraryOfHandle answers) holds open: a plug-in being retired.
void ClosePluginFontsOf(const void *library);
// Closes every font a plug-in holds open: at the end of the run, before the
// font engines stop.
void CloseAllPluginFonts();
