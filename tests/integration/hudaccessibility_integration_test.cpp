// The HUD of the running tavren executable as assistive technology sees it: its window carries the
// message it shows (why a dictation could not start) as its accessible description, whole, and a
// screen reader is told when the message changes. Run inside scripts/desktop-session.sh with its
// window manager.
#include "integration/support/desktoptestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "engine/speech/bundledmodellocator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kUiLimit{15};

// The description changes of the HUD's window that reach a screen reader
// ("object:property-change:accessible-description"), with the text read when each arrived.
class DescriptionEvents {
public:
    DescriptionEvents()
        : m_listener(atspi_event_listener_new(&DescriptionEvents::received, this, nullptr)) {
        atspi_event_listener_register(m_listener, "object:property-change:accessible-description",
                                      nullptr);
    }
    ~DescriptionEvents() {
        atspi_event_listener_deregister(m_listener, "object:property-change:accessible-description",
                                        nullptr);
        g_object_unref(m_listener);
    }
    DescriptionEvents(const DescriptionEvents&) = delete;
    DescriptionEvents& operator=(const DescriptionEvents&) = delete;

    bool saw(const std::string& description) const {
        return std::find(m_texts.begin(), m_texts.end(), description) != m_texts.end();
    }

private:
    static void received(AtspiEvent* event, void* self) {
        // The event names its object; the text is read from it as it arrives.
        if (event->source) {
            Accessible source(g_object_ref(event->source));
            if (source.name() == kHudName)
                static_cast<DescriptionEvents*>(self)->m_texts.push_back(source.description());
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event); // the callback owns the event
    }

    AtspiEventListener* m_listener;
    std::vector<std::string> m_texts;
};

class HudAccessibilityTest : public RunningAppTest {};

// A dictation model that cannot be used refuses the start, and the HUD says why in a message
// long enough to need several lines: a screen reader reads all of it from the HUD's window. When
// the reason changes (the file is gone), the description follows and the change is announced.
TEST_F(HudAccessibilityTest, TheHudsMessageIsItsWindowsDescription) {
    const fs::path whisperFile = m_home.root() / "data" / "Tavren" / "Models" / "Whisper" /
                                 BundledModelLocator::kWhisperFolderName /
                                 BundledModelLocator::kWhisperModelFileName;
    fs::create_directories(whisperFile.parent_path());
    { std::ofstream empty(whisperFile, std::ios::binary); } // damaged: nothing in it
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    DescriptionEvents events;

    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));

    struct Step {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    };
    const Step steps[] = {
        {"damaged", [] {}, text("dictationError.modelDamaged")},
        {"missing", [&] { fs::remove(whisperFile); }, text("dictationError.noBundledModel")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.prepare();
        const auto refusalsBefore = tavren.log().count("reason=dictationModelMissing");
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil(
            [&] { return tavren.log().count("reason=dictationModelMissing") > refusalsBefore; },
            kUiLimit))
            << log();
        EXPECT_TRUE(hudTells(tavren, step.message, kUiLimit)) << log();
        EXPECT_TRUE(pumpUntil([&] { return events.saw(step.message); }, kUiLimit))
            << "no description change announced";
    }

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace
