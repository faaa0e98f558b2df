#pragma once

// The shared routines of the project core, one namespace split into files by theme.

#include "core/KMiscText.h"
#include "core/hvUtils.h"
