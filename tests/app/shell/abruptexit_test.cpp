#include "app/shell/abruptexit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tavren {
namespace {

namespace fs = std::filesystem;

// A static made on first use while the app runs, after the guard was armed (ggml's table of CPU
// buffer types is one): exit() would destroy it before running the exit handlers registered
// earlier. Its destructor ends the process with a code of its own, which tells that it ran first.
struct MadeAfterArming {
    ~MadeAfterArming() { ::_exit(3); }
};

class AbruptExitGuardDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A forked child, which sees this folder ("threadsafe" would run SetUp anew elsewhere).
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_TRUE(m_dir.isValid());
        m_folder = fs::path(m_dir.path().toStdString());
        m_recording = m_folder / "Tavren-0C7E2B9A-1111-4222-8333-944445555666.wav";
        m_other = m_folder / "notes.wav";
        std::ofstream(m_recording) << "RIFF";
        std::ofstream(m_other) << "someone else's";
    }

    QTemporaryDir m_dir;
    fs::path m_folder, m_recording, m_other;
};

TEST_F(AbruptExitGuardDeathTest, ExitWhileArmedLeavesBeforeAnyStaticIsDestroyed) {
    EXPECT_EXIT(
        {
            AbruptExitGuard::arm(m_folder);
            static MadeAfterArming late;
            static_cast<void>(late);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "app ended outside its event loop; leaving at once recordingsRemoved=1");
    EXPECT_FALSE(fs::exists(m_recording));
    EXPECT_TRUE(fs::exists(m_other));
}

TEST_F(AbruptExitGuardDeathTest, ExitAfterDisarmingKeepsItsOwnSteps) {
    EXPECT_EXIT(
        {
            AbruptExitGuard::arm(m_folder);
            AbruptExitGuard::disarm();
            static MadeAfterArming late;
            static_cast<void>(late);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(fs::exists(m_recording));
}

TEST_F(AbruptExitGuardDeathTest, WithoutAFolderNoRecordingIsRemoved) {
    EXPECT_EXIT(
        {
            AbruptExitGuard::arm({});
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "recordingsRemoved=0");
    EXPECT_TRUE(fs::exists(m_recording));
}

} // namespace
} // namespace tavren
