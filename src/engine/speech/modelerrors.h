#pragma once

#include "core/error.h"

namespace tavren {

// The error of a request that no usable speech model can serve: typeName "DictationError",
// code "noBundledModel", the text of "dictationError.noBundledModel".
Error noBundledModelError();

} // namespace tavren
