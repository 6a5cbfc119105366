#include "app/appmodelharness.h"
#include "ui/mainwindow.h"
#include "ui/settingssection.h"
#include "ui/sidebar.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

// Pictures of the main window for people to look at (no pixel comparisons): each face and a
// few pages, light and dark, written as PNG files into the build folder.

namespace tavren {
namespace {

TEST(MainWindowGalleryTest, WritesLightAndDarkPictures) {
    const QDir folder(QStringLiteral(TAVREN_GALLERY_DIR));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    struct Shot {
        const char* name;
        std::optional<SettingsSection> section; // none: the onboarding face
    };
    const Shot shots[] = {
        {"onboarding", std::nullopt},
        {"general", SettingsSection::general},
        {"history", SettingsSection::history},
        {"account", SettingsSection::account},
    };
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        AppSettings settings = model.settings().settings();
        settings.appearance = appearance;
        model.settings().setSettings(settings);
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        MainWindow window(model.settings(), model.permissions(), model.account(),
                          std::move(environment));
        window.resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
        window.show();
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            if (shot.section) {
                window.state().onboardingFinished();
                window.state().select(*shot.section);
            }
            QCoreApplication::processEvents();
            const QImage image = window.grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), window.width() * image.devicePixelRatio());
            const QString file = folder.filePath(
                QStringLiteral("mainwindow-%1-%2.png")
                    .arg(QString::fromLatin1(rawValue(appearance).data(),
                                             qsizetype(rawValue(appearance).size())))
                    .arg(QLatin1String(shot.name)));
            ASSERT_TRUE(image.save(file, "PNG"));
            EXPECT_GT(QFileInfo(file).size(), 0);
        }
    }
}

} // namespace
} // namespace tavren
