/*
 * Hands the estimator rows of an area through a callback that adds the area's origin: row 3 of an
 * area at y 40 is drawable row 43.
 */
#include "pixels/source_input.h"

namespace
{

void read_source_row(void *data, guchar *row, int y)
{
  EstimateSource *state = (EstimateSource *)data;
  tile_source_get_row(state->source, row, state->x, state->y + y, state->width);
}

}  // namespace

EstimateInput estimate_input_from_source(EstimateSource *state, TileSource *source, int x, int y,
                                         int width, int height)
{
  *state = {source, x, y, width};
  // The input keeps the state pointer, so state and source must outlive it.
  return {width, height, source->bpp, source->has_alpha, x, y, read_source_row, state, nullptr};
}
