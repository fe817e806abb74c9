// The icon every window of the player carries (_NET_WM_ICON): the
// platform's table of window icons, into which the application's own icon
// images are merged.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsWindow;

/* One image: width x height pixels 0xAARRGGBB, row by row. */
typedef struct cxOsWindowIcon {
    const uint32_t *pixels;
    int32_t width, height;
} cxOsWindowIcon;

/* Merges the application's icon images into the window-icon table (copied):
   an image takes the place of the table's image of its size, others are
   added. Images given before are dropped first; a null list or count 0
   leaves the platform's own table. Windows opened later carry the table.
   0, ERR_MEM (the table is then the platform's own), or ERR_WRONGUSAGE for
   an image without pixels or of a size below 1 or above 4096. */
int OsSetWindowIcons(const cxOsWindowIcon *images, int count);
/* The images of the table, smallest first; *count gets their number. */
const cxOsWindowIcon *OsGetWindowIcons(int *count);
/* Gives the open window the table as its icon (none when the table is
   empty), leaving out the largest images that the server's request size
   cannot carry. */
void OsApplyWindowIcons(struct cxOsWindow *w);

#ifdef __cplusplus
}
#endif
