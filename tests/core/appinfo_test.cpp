#include "core/appinfo.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

TEST(AppInfo, EqualityIgnoresIconProcessAndWindow) {
    const AppInfo a{"Editor", "org.example.Editor", "icon-a", 1, 10};
    const AppInfo b{"Editor", "org.example.Editor", "icon-b", 2, 20};
    const AppInfo c{"Editor", std::nullopt, "icon-a", 1, 10};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

} // namespace
