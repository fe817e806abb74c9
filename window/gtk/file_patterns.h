// A file requester's pattern in the system's syntax (the dos library's:
// "*" any run, "?" any one character, "#" one digit, "[...]" a set with
// "!" to invert, ";" between patterns; "#?" any run, as the requesters have
// always read it) turned into the globs a GTK file filter takes.
#pragma once

#include <string>
#include <vector>

/* One glob per pattern of the list; none when the list matches every file
   (empty, "*", "#?", or a list holding one of them). */
std::vector<std::string> FilePatternGlobs(const char *pattern);
