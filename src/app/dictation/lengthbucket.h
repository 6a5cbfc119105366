#pragma once

#include <string>
#include <string_view>

namespace tavren {

// The label analytics use in place of a text's length, by user-perceived characters: "0",
// "1_50", "51_200", "201_1000", and "1000_plus" from 1001 on (the label's name is what the
// dashboards know).
std::string lengthBucket(std::string_view text);

} // namespace tavren
