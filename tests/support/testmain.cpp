#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test binary gets a QCoreApplication so that Qt objects, timers and the main queue work.
// Tests that need widgets create their own binary with a QApplication main.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
