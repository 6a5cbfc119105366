// Writes pictures of the HUD panel (its shadow included) in each phase, light and dark, in
// English and German, into the build folder for people to look at (TAVREN_HUD_GALLERY_DIR).
// Nothing is compared.
#include "app/hud/dictationhudviewmodel.h"
#include "app/hud/hudstatemapper.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "core/shortcutaction.h"
#include "core/translationlanguage.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpanel.h"
#include "ui/kit/uianimation.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace tavren {
namespace {

struct Scene {
    const char* name;
    std::function<void(DictationHUDViewModel&)> setUp;
};

// A failure of `kind` with the message `key`, titled as the HUD titles that kind.
std::function<void(DictationHUDViewModel&)> failure(const char* key, DictationFailureKind kind) {
    return [key, kind](DictationHUDViewModel& m) {
        const DictationPhase phase = DictationPhase::failed(LocalizedText::key(key), kind);
        m.setPhase(phase);
        m.setFailureTitleText(hudFailurePresentation(phase).title);
    };
}

// What the HUD shows while a translation into German runs, as the action words it.
std::string translatingToGerman() {
    return ShortcutAction::translate(TranslationLanguage("de")).hudStatusText().value_or("");
}

QImage render(HudPanel& panel, bool dark) {
    // A plain backdrop behind the whole window, so the panel's edge, stroke and shadow show.
    QImage image(panel.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(dark ? QColor(72, 76, 84) : QColor(198, 206, 216));
    QPainter painter(&image);
    panel.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(HudGallery, WritesEachPhaseLightAndDark) {
    ui::setAnimationDurationScale(0);
    const QString folder = QStringLiteral(TAVREN_HUD_GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));

    const Scene scenes[] = {
        {"idle", [](DictationHUDViewModel&) {}},
        {"listening-quiet",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::listening());
             m.setTargetAppName("Text Editor");
         }},
        {"listening-loud",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::listening());
             m.setTargetAppName("Text Editor");
             m.setAudioLevel(0.8);
         }},
        {"listening-translate",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::listening());
             m.setTargetAppName("Mail");
             m.setAudioLevel(0.45);
             m.setActionStatusText(translatingToGerman());
         }},
        {"transcribing",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::transcribing());
             m.setTargetAppName("Text Editor");
         }},
        {"processing-action",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::processingAction());
             m.setTargetAppName("Mail");
             m.setActionStatusText(translatingToGerman());
         }},
        {"inserting",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::inserting());
             m.setTargetAppName("Text Editor");
         }},
        {"failed",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::failed(
                 L10n::localizedString("dictationError.selectedMicrophoneUnavailable")));
         }},
        {"failed-permissions",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::failed(L10n::localizedString("error.permissionsRequired")));
             m.setFailureTitleText(L10n::localizedString("hud.permissionsRequiredTitle"));
             m.setFailureActionTitle(L10n::localizedString("button.openSettings"));
             m.setIsDismissible(true);
         }},
        {"failed-model",
         [](DictationHUDViewModel& m) {
             m.setPhase(
                 DictationPhase::failed(L10n::localizedString("dictationError.noBundledModel"),
                                        DictationFailureKind::dictationModelMissing));
             m.setFailureTitleText(L10n::localizedString("hud.modelRequiredTitle"));
             m.setFailureActionTitle(L10n::localizedString("button.showModels"));
             m.setIsDismissible(true);
         }},
        // A message long enough to wrap onto several lines: the panel grows to show it whole.
        {"failed-model-damaged",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::failed(L10n::localizedString("dictationError.modelDamaged"),
                                               DictationFailureKind::dictationModelMissing));
             m.setFailureTitleText(L10n::localizedString("hud.modelRequiredTitle"));
             m.setFailureActionTitle(L10n::localizedString("button.showModels"));
             m.setIsDismissible(true);
         }},
        {"failed-translation",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::failed(
                 L10n::formattedString("textActionError.networkUnavailable", {"Tavren"})));
         }},
        {"kept-in-history",
         failure("error.otherKeyPressedTextInHistory", DictationFailureKind::insertionWithheld)},
        // A paste another program kept from the target: neutral, three lines to read.
        {"paste-not-inserted",
         failure("error.pasteBlockedKeyboardHeld", DictationFailureKind::pasteNotInserted)},
        // Another program kept the clipboard: nothing pasted, where the words are said.
        {"clipboard-taken-over",
         failure("error.pasteClipboardTakenOver", DictationFailureKind::pasteNotInserted)},
        // The screen locked during the run: it stopped there, nothing pasted.
        {"screen-locked",
         failure("error.screenLockedTextInHistory", DictationFailureKind::insertionWithheld)},
        {"nothing-heard",
         failure("dictationError.nothingHeard", DictationFailureKind::nothingHeard)},
        // The microphone stopped during the recording: what came before was pasted.
        {"microphone-stopped",
         failure("dictationError.microphoneStopped", DictationFailureKind::microphoneStopped)},
        // History could not keep a finished dictation; the reason is the system's.
        {"history-not-kept",
         [](DictationHUDViewModel& m) {
             const DictationPhase phase = DictationPhase::failed(
                 LocalizedText::key("hud.historyNotKept",
                                    {LocalizedText::key("history.error.diskFull")}),
                 DictationFailureKind::historyNotKept);
             m.setPhase(phase);
             m.setFailureTitleText(hudFailurePresentation(phase).title);
         }},
        {"failed-sign-in",
         [](DictationHUDViewModel& m) {
             m.setPhase(DictationPhase::failed(
                 L10n::localizedString("textActionError.authenticationRequired")));
             m.setFailureActionTitle(L10n::localizedString("button.signIn"));
         }},
    };
    EnglishTable tables;
    int written = 0;
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
        // The HUD has no settings of its own: its texts come from the interface language.
        L10n::setLanguage(language);
        const QString suffix =
            language == AppLanguage::english
                ? QString()
                : QStringLiteral("-%1").arg(QString::fromStdString(localeIdentifier(language)));
        for (const bool dark : {false, true}) {
            for (const Scene& scene : scenes) {
                DictationHUDViewModel model;
                scene.setUp(model);
                // As a desktop with a compositing manager shows it: shadow and all.
                HudPanel panel(model, [] { return true; });
                panel.setAppearance(dark ? AppAppearance::dark : AppAppearance::light);
                panel.view()->setFrameTime(0.35);
                const QString file =
                    QStringLiteral("%1/hud-%2-%3%4.png")
                        .arg(folder, QString::fromLatin1(scene.name),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix);
                EXPECT_TRUE(render(panel, dark).save(file)) << file.toStdString();
                ++written;
            }
        }
    }
    // Every scene in both languages, light and dark.
    EXPECT_EQ(written, static_cast<int>(std::size(scenes)) * 4);
    ui::setAnimationDurationScale(1);
}

} // namespace
} // namespace tavren
