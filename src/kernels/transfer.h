// The sRGB transfer curve, for filtering in linear light: optical blur mixes
// light, not the encoded values a file stores.
#pragma once

// From an encoded value (0 .. 1 the file's range) to linear light and back.
// Both continue beyond 0 .. 1, mirrored below 0, so that values a float
// image holds outside that range survive a round trip.
double transfer_decode(double encoded);
double transfer_encode(double linear);

// transfer_decode(b / 255) for every byte b, computed once.
const double *transfer_decode_bytes();
