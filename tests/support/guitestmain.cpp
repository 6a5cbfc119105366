#include <QApplication>

#include <gtest/gtest.h>

#include "privatehome.h"

// The main of widget tests: a QApplication (offscreen in ctest) instead of the core one.
int main(int argc, char** argv) {
    const auto home = tavren::usePrivateHomeUnlessGiven();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
