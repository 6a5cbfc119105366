#include "ui/window/desktopshell.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tavren {
namespace {

// Counts the Show events of one widget.
class ShowCounter final : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

struct ShellFixture {
    ShellFixture()
        : shell({}, [this](unsigned long long id, bool shows) { hints.emplace_back(id, shows); }) {
        window.resize(400, 300);
        shell.setMainWindow(&window);
        window.installEventFilter(&counter);
    }
    QWidget window;
    std::vector<std::pair<unsigned long long, bool>> hints;
    DesktopShell shell;
    ShowCounter counter;
};

TEST(DesktopShellTest, TheTaskbarSwitchChangesOnlyTheHint) {
    ShellFixture f;
    f.window.show();
    f.window.move(120, 80);
    ASSERT_EQ(f.counter.shows, 1);
    const auto id = f.window.internalWinId();
    ASSERT_NE(id, 0u);
    const QPoint position = f.window.pos();
    f.hints.clear();

    std::vector<std::pair<unsigned long long, bool>> expected;
    for (int i = 0; i < 10; ++i) {
        const bool shows = i % 2 == 1;
        f.shell.setShowsInTaskbar(shows);
        expected.emplace_back(id, shows);
        QApplication::processEvents();
    }
    EXPECT_EQ(f.hints, expected);
    EXPECT_EQ(f.counter.shows, 1) << "shown again";
    EXPECT_EQ(f.window.internalWinId(), id) << "made again";
    EXPECT_EQ(f.window.pos(), position);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_FALSE(f.window.windowFlags().testFlag(Qt::Tool));
}

TEST(DesktopShellTest, AHiddenWindowTakesTheHintWhenItShows) {
    ShellFixture f;
    f.shell.setShowsInTaskbar(false);
    EXPECT_TRUE(f.hints.empty()) << "nothing to hint before the window shows";
    f.window.show();
    ASSERT_EQ(f.hints.size(), 1u);
    EXPECT_EQ(f.hints.back().first, f.window.internalWinId());
    EXPECT_FALSE(f.hints.back().second);
    f.window.hide();
    f.shell.setShowsInTaskbar(true);
    EXPECT_EQ(f.hints.size(), 1u);
    f.window.show();
    ASSERT_EQ(f.hints.size(), 2u);
    EXPECT_TRUE(f.hints.back().second);
}

} // namespace
} // namespace tavren
