#include "engine/speech/modelerrors.h"

#include "core/l10n.h"

namespace tavren {

Error noBundledModelError() {
    return Error::make("DictationError", "noBundledModel",
                       L10n::localizedString("dictationError.noBundledModel"));
}

} // namespace tavren
