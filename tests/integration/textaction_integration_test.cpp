// The translate shortcut (a double tap of Right Ctrl) in the running tavren executable. In this
// build there is no backend address: the start is refused at once, with the HUD saying so, and
// nothing is recorded. With a backend that cannot be reached, the dictated words go into the
// field unchanged, as the failure message then says, and History keeps them as they went in.
// Run inside scripts/desktop-session.sh; waits are bounded and wait for outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include "core/appbuild.h"
#include "core/dictationhistorystore.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>

using namespace tavren;
using namespace tavren::test;

namespace {

// A loopback address nothing listens on: requests to it are refused at once.
QString closedLoopbackUrl() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return {};
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

class TextActionTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // Starts tavren with `backendUrl` for this run (empty: the build's, which has none) and then
    // the field, which takes the focus.
    void start(const QString& backendUrl) {
        m_tavren = std::make_unique<TavrenProcess>(
            m_home, TavrenStartOptions{{}, {}, {{"TAVREN_BACKEND_URL", backendUrl}}});
        ASSERT_TRUE(listensWithWindowUp(*m_tavren)) << log();
        m_shownBefore = visibleWindowsOf(m_tavren->pid()).size();
        m_field = std::make_unique<TextField>();
        ASSERT_TRUE(waitForFocusedField(*m_field));
    }

    // Two taps as fast as a finger makes them: the translate shortcut.
    void doubleTap() {
        injector.play({keyMove(kXRightCtrl, true), keyMove(kXRightCtrl, false, 50),
                       keyMove(kXRightCtrl, true, 80), keyMove(kXRightCtrl, false, 50)});
    }

    std::string log() { return m_tavren ? m_tavren->log().toStdString() : std::string(); }

    TavrenHome m_home;
    Speech m_speech;
    std::unique_ptr<TavrenProcess> m_tavren;
    std::unique_ptr<TextField> m_field;
    qsizetype m_shownBefore = 0;
};

// The case: this build has no backend address, so a translation could only fail after
// the user had spoken. The start is refused before the microphone opens, and the HUD says why.
TEST_F(TextActionTest, WithoutAServiceTheTranslateShortcutIsRefusedBeforeRecording) {
    if (CompiledBuildInfo::shared().value(kBackendUrlKey))
        GTEST_SKIP() << "this build has a backend address";
    start({});
    doubleTap();
    ASSERT_TRUE(m_tavren->waitForLog("reason=textActionUnavailable action=translate",
                                     std::chrono::seconds(10)))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return visibleWindowsOf(m_tavren->pid()).size() > m_shownBefore; }))
        << "no HUD\n"
        << log();
    // Long enough for a start that was let through to open its stream.
    EXPECT_FALSE(pumpUntil([&] { return recordsFrom(m_tavren->pid()); }, std::chrono::seconds(2)))
        << log();
    EXPECT_FALSE(m_tavren->log().contains("selected text preflight")) << "nothing was read";
    EXPECT_TRUE(m_home.recordings().empty());
    EXPECT_TRUE(m_home.historyLines().empty());
    EXPECT_TRUE(m_field->text().isEmpty());
    EXPECT_TRUE(quitsCleanly(*m_tavren));
}

// A backend that cannot be reached: the action fails after the dictation, the dictated words are
// pasted unchanged, and History records them as both what was said and what went in.
TEST_F(TextActionTest, AFailedTranslationInsertsTheDictatedWordsAsItsMessageSays) {
    const QString backend = closedLoopbackUrl();
    ASSERT_FALSE(backend.isEmpty());
    start(backend);
    doubleTap();
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(m_tavren->pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXRightCtrl); // one press ends a double-tap recording

    ASSERT_TRUE(m_tavren->waitForLog("text action fallback to original", kTranscriptionLimit))
        << log();
    ASSERT_TRUE(pumpUntil([&] { return !m_field->text().isEmpty(); })) << log();
    ASSERT_TRUE(m_tavren->waitForLog("insertion completed", std::chrono::seconds(10))) << log();
    const QByteArray completed =
        m_tavren->log().mid(m_tavren->log().indexOf("insertion completed"));
    EXPECT_TRUE(completed.left(completed.indexOf('\n')).contains("followupFailure=true")) << log();
    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u) << log();
    const auto entry = decodeHistoryLine(history[0]);
    ASSERT_TRUE(entry) << history[0];
    EXPECT_FALSE(entry->originalText.empty());
    EXPECT_EQ(entry->finalText, entry->originalText);
    EXPECT_EQ(m_field->text().toStdString(), entry->finalText) << log();
    EXPECT_FALSE(entry->textActionProvider);
    EXPECT_TRUE(quitsCleanly(*m_tavren));
}

} // namespace

// The clipboard of the test fixture needs the GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
