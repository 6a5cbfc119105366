#pragma once

#include "app/appmodel.h"
#include "app/appmodelharness.h"
#include "app/settings/settingsmodel.h"
#include "core/settingsenums.h"
#include "ui/window/mainwindow.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

// Shared by the gallery tests: pictures for people to look at, never compared by pixel.
namespace tavren::test {

// Each page's pictures: light and dark, in English and in German (whose texts are among the
// longest, so they show where a control is too small).
inline constexpr std::pair<AppAppearance, AppLanguage> kGalleryVariants[] = {
    {AppAppearance::light, AppLanguage::english},
    {AppAppearance::dark, AppLanguage::english},
    {AppAppearance::light, AppLanguage::german},
    {AppAppearance::dark, AppLanguage::german},
};

// The interface language chosen in the model's settings, as the language picker does: open
// pages retranslate, and widgets made afterwards (also outside the main window) read it.
inline void chooseLanguage(AppModel& model, AppLanguage language) {
    AppSettings settings = model.settings().settings();
    settings.language = language;
    model.settings().setSettings(settings);
}

// The main window over a harness's model, in an appearance and (when given) a language, shown.
inline std::unique_ptr<MainWindow> showWindow(AppModelHarness& harness, AppModel& model,
                                              AppAppearance appearance,
                                              std::optional<AppLanguage> language) {
    if (language)
        chooseLanguage(model, *language);
    AppSettings settings = model.settings().settings();
    settings.appearance = appearance;
    model.settings().setSettings(settings);
    MainWindowEnvironment environment;
    environment.build = harness.build;
    environment.defaults = &harness.defaults;
    environment.mainQueue = &harness.mainQueue;
    auto window = std::make_unique<MainWindow>(model, std::move(environment));
    window->resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
    window->show();
    return window;
}

// "<appearance>-<locale>", the suffix of every gallery picture's name.
inline std::string galleryVariant(AppAppearance appearance, AppLanguage language) {
    return std::string(rawValue(appearance)) + "-" + localeIdentifier(language);
}

// Writes `image` as <gallery>/<what>-<variant>.png.
inline void saveGalleryImage(const QImage& image, const std::string& what,
                             const std::string& variant) {
    ASSERT_FALSE(image.isNull()) << what;
    const QDir folder(QStringLiteral(TAVREN_GALLERY_DIR));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString file = folder.filePath(QString::fromStdString(what + "-" + variant + ".png"));
    ASSERT_TRUE(image.save(file, "PNG")) << file.toStdString();
}

} // namespace tavren::test
