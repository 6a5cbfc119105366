#include <QApplication>

#include <gtest/gtest.h>

// The main of widget tests: a QApplication (offscreen in ctest) instead of the core one.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
