#include "app/shell/startupleftovers.h"

#include "account/diagnosticreport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tavren {
namespace {

namespace fs = std::filesystem;

TEST(StartupLeftovers, RecordingsAndOldReportsGoEverythingElseStays) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const fs::path folder(dir.path().toStdString());
    const fs::path outside(elsewhere.path().toStdString());
    std::ofstream(outside / "keep.wav") << "someone else's";

    struct Entry {
        std::string name;
        enum { file, folder, link, fifo } kind;
        bool removed;
    };
    const Entry entries[] = {
        {"Tavren-0C7E2B9A-1111-4222-8333-944445555666.wav", Entry::file, true},
        {"Tavren-Diagnostics-2026-12-14T09-35-42Z.txt", Entry::file, true},
        {"Tavren-planted.wav", Entry::link, true}, // the link goes, its target stays
        {"Tavren-a-folder.wav", Entry::folder, false},
        {"Tavren-pipe.wav", Entry::fifo, false},
        {"instance.socket.wav.txt", Entry::file, false},
        {"notes.wav", Entry::file, false},
        {"instance.lock", Entry::file, false},
    };
    for (const auto& e : entries) {
        const auto path = folder / e.name;
        switch (e.kind) {
        case Entry::file:
            std::ofstream(path) << "x";
            break;
        case Entry::folder:
            fs::create_directory(path);
            break;
        case Entry::link:
            fs::create_symlink(outside / "keep.wav", path);
            break;
        case Entry::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        }
    }
    EXPECT_EQ(removeStartupLeftovers(folder), 3);
    for (const auto& e : entries) {
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / e.name)), !e.removed) << e.name;
    }
    EXPECT_TRUE(fs::exists(outside / "keep.wav"));
    EXPECT_EQ(removeStartupLeftovers(fs::path()), 0);
    EXPECT_EQ(removeStartupLeftovers(folder / "missing"), 0);
}

} // namespace
} // namespace tavren
