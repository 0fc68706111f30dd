// A GIMP 3 drawable read as a blur kernel of the user's own.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "filter/user_kernel.h"

// The kernel a grey drawable without alpha holds: its values as stored, in
// its own tone curve, normalised and centred. Returns why it is no kernel, or
// does not fit in the filter of half-size m, in one line; the empty string
// when it serves.
std::string drawable_kernel(GimpDrawable *drawable, int m, UserKernel *kernel);
