// The estimator's input over the engine's tile source, for a drawable.
#pragma once

#include "estimate/estimate.h"
#include "pixels/prevman.h"

struct EstimateSource
{
  TileSource *source;
  int x;  // the area's left column in the drawable
  int y;  // the area's top row in the drawable
  int width;
};

// Reads the area (x, y, width, height) of the source's drawable.
EstimateInput estimate_input_from_source(EstimateSource *state, TileSource *source, int x, int y,
                                         int width, int height);
