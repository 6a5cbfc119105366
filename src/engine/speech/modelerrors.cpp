#include "engine/speech/modelerrors.h"

#include "core/l10n.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/speechmodelcatalog.h"

namespace tavren {

Error noBundledModelError() {
    return Error::make("DictationError", "noBundledModel",
                       L10n::localizedString("dictationError.noBundledModel"));
}

Error unusableModelError(DictationModelKind model) {
    // The requested model first: its file is the one the user chose and placed.
    const ModelFileCondition conditions[] = {
        BundledModelLocator::condition(model),
        BundledModelLocator::condition(shippedSpeechModel().id)};
    for (const ModelFileCondition condition : conditions) {
        if (condition == ModelFileCondition::unreadable)
            return Error::make("DictationError", "noBundledModel",
                               L10n::localizedString("dictationError.modelUnreadable"));
        if (condition == ModelFileCondition::damaged)
            return Error::make("DictationError", "noBundledModel",
                               L10n::localizedString("dictationError.modelDamaged"));
    }
    return noBundledModelError();
}

} // namespace tavren
