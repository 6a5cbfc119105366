#pragma once

// What the tests that dictate through the running tavren executable share: a private home with
// the generated test models, and speech to play into the session's virtual microphone. Their
// targets link tavren_engine_test_support and depend on tavren_test_models. Run inside
// scripts/desktop-session.sh.
#include "core/settingsenums.h"
#include "engine/enginetestsupport.h"
#include "integration/support/audiotestsupport.h"
#include "integration/support/tavrenprocess.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace tavren::test {

// How long a press may take to open the recording, and a dictation to arrive, on a loaded
// machine.
inline constexpr std::chrono::seconds kRecordingLimit{10};
inline constexpr std::chrono::seconds kTranscriptionLimit{60};
// Automatic mode stops on release only after a hold of at least 0.35 s; its start already waits
// 0.45 s for a possible double tap. A hold never shorter than this is a hold on any machine.
inline constexpr std::chrono::milliseconds kHoldAtLeast{1200};

// Readies `home` to dictate: the generated Parakeet model chosen (it says something for any
// sound), the quiet Whisper model installed as the shipped fallback. Fails outside the desktop
// session, whose virtual microphone a dictation records.
inline ::testing::AssertionResult readyToDictate(TavrenHome& home) {
    if (env("TAVREN_TEST_MIC").empty())
        return ::testing::AssertionFailure() << "run inside the desktop session";
    if (!home.isValid())
        return ::testing::AssertionFailure() << "no private home";
    if (!home.installModel(DictationModelKind::parakeetV3, parakeetTestModel()) ||
        !home.installModel(DictationModelKind::whisperTiny, whisperTestModel()))
        return ::testing::AssertionFailure() << "the test models could not be installed";
    if (!home.writeSettings(DictationModelKind::parakeetV3))
        return ::testing::AssertionFailure() << "the settings could not be written";
    return ::testing::AssertionSuccess();
}

// Words espeak-ng said into a file of its own, for the session's virtual microphone.
class Speech {
public:
    static constexpr const char* kWords = "Please write this down.";

    // Says `words` into the file, in place of what was said before; false when espeak-ng failed.
    bool say(const QString& words = kWords) {
        m_file = m_dir.filePath("speech.wav");
        return m_dir.isValid() && runTool("espeak-ng", {"-w", m_file, words}).ok;
    }
    // Plays what was said into the microphone (TAVREN_TEST_MIC_FEED) and returns once it has
    // been played; false when it could not be.
    bool play() const {
        return !m_file.isEmpty() &&
               runTool("paplay",
                       {"-d", QString::fromStdString(env("TAVREN_TEST_MIC_FEED")), m_file})
                   .ok;
    }
    const QString& file() const { return m_file; }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

} // namespace tavren::test
