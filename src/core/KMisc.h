#pragma once

// The shared routines of the project core, one namespace split into files by theme.

#include "core/KMiscEncoding.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscRichText.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/hvUtils.h"
