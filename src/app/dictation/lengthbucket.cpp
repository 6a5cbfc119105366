#include "app/dictation/lengthbucket.h"

#include "core/text.h"

namespace tavren {

std::string lengthBucket(std::string_view text) {
    const std::int64_t n = characterCount(text);
    if (n == 0)
        return "0";
    if (n <= 50)
        return "1_50";
    if (n <= 200)
        return "51_200";
    if (n <= 1000)
        return "201_1000";
    return "1000_plus";
}

} // namespace tavren
