// Where a shape layer is: the box its outline spans in whole pixels (a
// box's own width and height, 2r + 1 for a circle of radius r, the end
// points of a line) is the layer's size, its corner the layer's corner
// (with the default anchor, its position). The room the renderer keeps
// around a shape for smooth edges, strokes, edges and shadows belongs to
// its image only. Scaling a shape moves that box's edges, so that a box
// set to a width covers exactly that many pixels.
#pragma once

#include <stdint.h>

#include "graphics/draw/shape_raster.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shape's box: top-left pixel and size (0 for a box of no width or
   height). An arc spans the part of its ellipse it draws (and the centre
   when filled). 0, or ERR_WRONGUSAGE for a shape without extent (an
   unknown kind, a polygon without vertices, numbers beyond the
   renderer's limits). */
int GetShapeBox(const cxShape *shape, uint32_t fillStyle, int32_t *x, int32_t *y, int32_t *width, int32_t *height);

/* The shape scaled by (sx, sy) about the point (px, py) of the pixel grid
   (pixel edges, not centres), so that a box of w pixels from x becomes
   one of sx * w pixels from px + sx * (x - px), its edges rounded to whole
   pixels. Radii and vertices scale likewise, corner radii and line widths
   stay. A circle scaled unevenly becomes an ellipse. points receives the
   scaled vertices of a polygon (room for 2 * pointCount) and out->points
   points at it. */
void ScaleShape(const cxShape *shape, double sx, double sy, double px, double py, cxShape *out, double *points);

#ifdef __cplusplus
}
#endif
