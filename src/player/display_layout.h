// Where a picture goes on the surface.
#pragma once

#include "media/library_tables.h"

// Display rectangle of a picture with the given aspect in a surface:
// centred, even sizes, as large as fits.
struct TDisplayRect {
  int x = 0, y = 0, width = 0, height = 0;
};
TDisplayRect DisplayRectangle(int surfaceWidth, int surfaceHeight, double aspect);
// The aspect the picture is shown with: AspectRatio < 0 stretches to the
// surface, > 0 forces it, 0 takes the sample aspect (1 when unknown).
double DisplayAspect(float aspectRatio, int surfaceWidth, int surfaceHeight, AVRational sampleAspect,
                     int pictureWidth, int pictureHeight);
