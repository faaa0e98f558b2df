#pragma once

// The stop list lives in core/, below the main window that loads and saves it with the project;
// this header keeps the textmining path of it for the code written against that path.

#include "core/StopWordsFrm.h"
