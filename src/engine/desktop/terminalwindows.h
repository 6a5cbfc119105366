#pragma once

// The table of program classes, terminals among them, is windowprograms.h.
#include "engine/desktop/windowprograms.h"
