#include "engine/speech/speechmodelcatalog.h"

namespace tavren {

std::string speechModelTextKey(DictationModelKind id, std::string_view suffix) {
    std::string key(speechModel(id).textKeyPrefix);
    key += '.';
    key += suffix;
    return key;
}

} // namespace tavren
