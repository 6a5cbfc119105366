#pragma once

#include "core/error.h"
#include "core/settingsenums.h"

namespace tavren {

// The error of a request that no usable speech model can serve: typeName "DictationError",
// code "noBundledModel", the text of "dictationError.noBundledModel".
Error noBundledModelError();

// noBundledModelError for a request of `model` that neither it nor the shipped model can
// serve, its text saying why: a model file there that its permissions keep from being read, a
// damaged one (cut short, a header alone, another file under its name), else none installed.
// The code stays "noBundledModel": every caller treats it as the missing-model failure. Reads
// the file system, from any thread.
Error unusableModelError(DictationModelKind model);

} // namespace tavren
