// The whole main window as assistive technology reads it: every page in its states, every dialog
// the pages open and every menu, walked through the accessible interfaces. A control that takes
// the focus or is operated by the user must have a name, and no text may be a lookup key that
// found no text.
#include "account/supabasesession.h"
#include "app/appmodelharness.h"
#include "app/hud/dictationhudviewmodel.h"
#include "app/tray/traycontroller.h"
#include "core/dictationhistorystore.h"
#include "core/keyboardshortcut.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "core/text.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/general/generalsettingspage.h"
#include "ui/history/historypage.h"
#include "ui/hud/dictationhudview.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/kit/uianimation.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/onboarding/onboardingstepviews.h"
#include "ui/onboarding/onboardingview.h"
#include "ui/support/contactsupportpage.h"
#include "ui/tray/qttrayicon.h"
#include "ui/window/mainwindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMetaEnum>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using PS = PermissionStatus;
constexpr auto kParakeet = DictationModelKind::parakeetV3;

// "Class#objectName" of one object.
std::string label(const QObject* object) {
    std::string part = object->metaObject()->className();
    if (!object->objectName().isEmpty())
        part += "#" + object->objectName().toStdString();
    return part;
}

// One step of a path: the object behind the interface (a menu entry: its action), or the role
// where there is none (a list's cell).
std::string describe(QAccessibleInterface* object) {
    if (const QObject* owner = object->object())
        return label(owner);
    const char* role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(object->role());
    return role ? role : "?";
}

// The owners above a window that is walked on its own (a menu's button, a dialog's page, and
// their ancestors), outermost first; empty for a window without one.
std::string ancestry(const QObject* object) {
    std::string path;
    for (const QObject* up = object->parent(); up; up = up->parent())
        path = path.empty() ? label(up) : label(up) + " > " + path;
    return path;
}

// The roles a user operates: each needs a name whether or not it takes the focus.
bool isInteractive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::MenuItem:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// A text that is a lookup key ("history.loadMore") or an unfilled format ("%1") was never
// translated: the table lacks the key or the caller skipped the formatting.
bool looksUntranslated(const QString& text) {
    static const QRegularExpression key(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$"));
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
    return key.match(text).hasMatch() || placeholder.match(text).hasMatch();
}

// Collects what is wrong over many scenes, each problem with the scenes it showed in.
class NameAudit {
public:
    // Walks every window shown now, then opens each menu and pop-up list of those windows in
    // turn and walks it while it is open.
    void look(const std::string& scene) {
        m_scene = scene;
        m_names.clear();
        settle();
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (window->isVisible())
                walk(QAccessible::queryAccessibleInterface(window), ancestry(window), 0);
        }
        std::set<QObject*> opened;
        for (QWidget* window : windows) {
            if (!window->isVisible())
                continue;
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                QWidget* owner = menu->parentWidget();
                if (!owner || !owner->isVisible() || menu->isVisible() ||
                    !opened.insert(menu).second)
                    continue;
                menu->popup(owner->mapToGlobal(QPoint(0, owner->height())));
                settle();
                walk(QAccessible::queryAccessibleInterface(menu), ancestry(menu), 0);
                menu->close();
                settle();
            }
            for (QComboBox* box : window->findChildren<QComboBox*>()) {
                if (!box->isVisible() || !opened.insert(box).second)
                    continue;
                box->showPopup();
                settle();
                walk(QAccessible::queryAccessibleInterface(box), ancestry(box), 0);
                box->hidePopup();
                settle();
            }
        }
    }

    // Whether an object of the last scene had a name containing `text`.
    bool met(const QString& text) const {
        return std::any_of(m_names.begin(), m_names.end(),
                           [&](const QString& name) { return name.contains(text); });
    }

    std::string unnamedReport() const { return report(m_unnamed); }
    std::string untranslatedReport() const { return report(m_untranslated); }
    bool clean() const { return m_unnamed.empty() && m_untranslated.empty(); }
    int checkedControls() const { return m_checked; }

private:
    using Findings = std::map<std::string, std::set<std::string>>;

    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    static std::string report(const Findings& findings) {
        std::string out;
        for (const auto& [what, scenes] : findings) {
            out += "\n  " + what + "\n    in:";
            for (const std::string& scene : scenes)
                out += " [" + scene + "]";
        }
        return out;
    }

    void walk(QAccessibleInterface* object, const std::string& parentPath, int depth) {
        if (!object || !object->isValid() || depth > 60)
            return;
        const QAccessible::State state = object->state();
        if (state.invisible)
            return; // a hidden control is checked in the scene that shows it
        const std::string path =
            parentPath.empty() ? describe(object) : parentPath + " > " + describe(object);
        const QString name = object->text(QAccessible::Name).trimmed();
        if (!name.isEmpty())
            m_names.insert(name);
        if (state.focusable || isInteractive(object->role())) {
            ++m_checked;
            if (name.isEmpty())
                m_unnamed[path].insert(m_scene);
        }
        for (const QString& text : {name, object->text(QAccessible::Description).trimmed()}) {
            if (looksUntranslated(text))
                m_untranslated[path + ": \"" + text.toStdString() + "\""].insert(m_scene);
        }
        const int count = object->childCount();
        for (int i = 0; i < count; ++i)
            walk(object->child(i), path, depth + 1);
    }

    std::string m_scene;
    std::set<QString> m_names;
    Findings m_unnamed;
    Findings m_untranslated;
    int m_checked = 0;
};

// The application model on fakes over a history store in a temporary folder, a shipped Whisper
// model and a model hub that never answers (downloads wait in the background queue), with a
// microphone and speakers; the main window over it once shown.
struct Stage {
    explicit Stage(AppBuild build) : harness(build) {
        ui::setAnimationDurationScale(0);
        tree.shipWhisper();
        harness.audio.setSources(
            {{"alsa_input.builtin", "Built-in Microphone", 1, 1, 48000, true}});
        harness.audio.setDefaultSource("alsa_input.builtin");
        harness.audio.addSink("speakers", "Speakers", false, true);
        AppModelServices services = harness.services();
        services.historyStore = &store;
        services.modelDownloader = &downloader;
        services.modelDownloads = &harness.background;
        harness.model = std::make_unique<AppModel>(services);
        harness.model->start();
        harness.mainQueue.runPending();
    }
    ~Stage() { ui::setAnimationDurationScale(1); }

    AppModel& model() { return *harness.model; }

    MainWindow& show(bool hasX11Display = true) {
        AppSettings settings = model().settings().settings();
        settings.language = AppLanguage::english;
        model().settings().setSettings(settings);
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.onboardingProgress = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        environment.hasX11Display = hasX11Display;
        window = std::make_unique<MainWindow>(model(), std::move(environment));
        window->resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
        window->show();
        settle();
        return *window;
    }

    // The window on a page, past the first-run flow.
    MainWindow& open(SettingsSection section) {
        if (!window)
            show();
        window->state().onboardingFinished();
        window->state().select(section);
        settle();
        return *window;
    }

    OnboardingView& onboarding() {
        if (!window)
            show();
        return *window->onboardingView();
    }

    void permissions(PS microphone, PS keys, PS typing) {
        harness.probe.setMicrophone(microphone);
        harness.probe.setKeyboardAccess(keys);
        harness.probe.setAccessibility(typing);
        model().permissions().refreshPermissions();
        settle();
    }

    // The stored session the model asked for at start, as the keyring answers it.
    void answerStoredSession(bool signedIn) {
        if (signedIn) {
            SupabaseSession session;
            session.accessToken = "access";
            session.userID = "user-1";
            EXPECT_TRUE(harness.sessionStore.save(session));
            EXPECT_TRUE(harness.defaults.setValue(AccountModel::kAccountDisplayNameHintKey,
                                                  std::string("Ada Lovelace")));
            EXPECT_TRUE(harness.defaults.setValue(AccountModel::kAccountEmailHintKey,
                                                  std::string("ada@analytical-engine.example")));
        }
        ASSERT_FALSE(harness.authSession.pending.empty());
        harness.authSession.pending.front()(SupabaseSessionChange{
            signedIn, signedIn ? std::optional<std::string>("user-1") : std::nullopt});
        settle();
    }

    // Runs the account's worker and what it hands back until both are idle.
    void drainAccount() {
        while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
        }
        settle();
    }

    // A dictation, a translation and a styled text, under older entries that fill more than a
    // page, so the list offers more.
    void writeHistory() {
        const auto at = [](int n) { return WallTime(std::chrono::seconds(1'700'000'000 + n)); };
        DictationHistoryEntry dictation;
        dictation.createdAt = at(0);
        dictation.targetAppName = "Text Editor";
        dictation.originalText = "Meet me at the station at half past six.";
        dictation.finalText = dictation.originalText;
        dictation.dictationModel = kParakeet;
        for (int n = 0; n < 25; ++n) {
            DictationHistoryEntry older = dictation;
            older.id = makeUuid();
            older.createdAt = at(-3600 - (24 - n) * 60);
            older.originalText = "An earlier note, number " + std::to_string(n) + ".";
            older.finalText = older.originalText;
            ASSERT_TRUE(store.appendAndWait(older).ok());
        }
        dictation.id = makeUuid();
        DictationHistoryEntry translated = dictation;
        translated.id = makeUuid();
        translated.createdAt = at(60);
        translated.action = ShortcutAction::translate(TranslationLanguage::english());
        translated.inputSource = TextInputSource::selectedText;
        translated.originalText = "Wir sehen uns morgen um neun im Büro.";
        translated.finalText = "See you tomorrow at nine in the office.";
        translated.textActionProvider = TextActionProvider::openAI;
        translated.textActionRoute = TextActionRoute::backend;
        DictationHistoryEntry styled = dictation;
        styled.id = makeUuid();
        styled.createdAt = at(120);
        styled.action = ShortcutAction::style(TextStyle::aiPrompt);
        styled.originalText = "um so basically the build is broken again";
        styled.finalText = "The build appears to be broken again.";
        styled.textActionProvider = TextActionProvider::groq;
        for (const auto* e : {&dictation, &translated, &styled})
            ASSERT_TRUE(store.appendAndWait(*e).ok());
        harness.history().loadHistory(true);
        settle();
    }

    // The store answers from its own thread; its results wait in the manual main queue.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            QApplication::processEvents();
            harness.mainQueue.runPending();
            if (!harness.history().historyIsLoading())
                break;
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(500));
        } while (std::chrono::steady_clock::now() < limit);
        QApplication::processEvents();
    }

    ModelTree tree;
    EnglishTable english;
    QTemporaryDir dir;
    MemoryDefaultsStore storeDefaults;
    DictationHistoryStore store{
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl", storeDefaults};
    FakeHttpClient http;
    HubDownloader downloader{http, {"http://127.0.0.1:9", 5, 1}};
    AppModelHarness harness;
    std::unique_ptr<MainWindow> window;
    // Whatever a scene makes beside the window (the tray menu, a page on its own).
    std::vector<std::unique_ptr<QObject>> extras;
};

ShortcutConfigurationRow* firstKeyboardRow(Stage& stage) {
    const auto rows = stage.window->keyboardPage()->rows();
    return rows.empty() ? nullptr : rows.front();
}

ShortcutConfigurationRow* firstOnboardingRow(Stage& stage) {
    auto* step = qobject_cast<OnboardingTryStepView*>(stage.onboarding().stepView());
    return step && !step->rows().empty() ? step->rows().front() : nullptr;
}

void recordThrough(ShortcutConfigurationRow* row) {
    ASSERT_NE(row, nullptr);
    for (QAction* action : row->activationMenu()->actions()) {
        if (action->objectName() == QLatin1String("recordShortcut"))
            action->trigger();
    }
}

struct Scene {
    const char* name;
    AppBuild build;
    std::function<void(Stage&)> prepare;
    // Texts (by key) the walk must meet, so it is known to have looked at the right things.
    std::vector<const char*> landmarks;
};

AppBuild releaseBuild() {
    return AppBuild{"direct_release", true};
}

std::vector<Scene> scenes() {
    using S = SettingsSection;
    using Step = OnboardingStep;
    const auto step = [](Step s, PS microphone, PS keys, PS typing) {
        return [=](Stage& stage) {
            stage.permissions(microphone, keys, typing);
            stage.onboarding().flow().setStep(s);
            stage.settle();
        };
    };
    return {
        // General, in each build and with permissions missing.
        {"general, release build",
         releaseBuild(),
         [](Stage& stage) { stage.open(S::general); },
         {"setting.appearance", "setting.microphone", "section.generalSettings"}},
        {"general, development build",
         directBuild(),
         [](Stage& stage) { stage.open(S::general); },
         {"developer.featureFlags"}},
        {"general, store build",
         storeBuild(),
         [](Stage& stage) { stage.open(S::general); },
         {"setting.language"}},
        {"general, permissions missing",
         releaseBuild(),
         [](Stage& stage) {
             stage.permissions(PS::denied, PS::notDetermined, PS::denied);
             stage.open(S::general);
         },
         {"permission.microphone"}},
        {"feature-flag dialog",
         directBuild(),
         [](Stage& stage) {
             stage.open(S::general);
             stage.model().settings().setBoolFeatureFlag(AppFeatureFlag::showTutorialOnSideMenu,
                                                         true);
             stage.window->generalPage()->presentFeatureFlags();
         },
         {"developer.featureFlagsTitle", "developer.featureFlagReset"}},

        // Keyboard controls, its dialogs and its rows' menus.
        {"keyboard, one shortcut",
         releaseBuild(),
         [](Stage& stage) { stage.open(S::keyboardControls); },
         {"shortcut.addShortcut", "shortcut.activationShortcut", "shortcut.recordShortcut"}},
        {"keyboard, two shortcuts",
         releaseBuild(),
         [](Stage& stage) {
             stage.model().settings().addShortcutConfiguration();
             stage.open(S::keyboardControls);
         },
         {"shortcut.removeConfiguration"}},
        {"keyboard, a recorded shortcut and text actions",
         releaseBuild(),
         [](Stage& stage) {
             AppSettings settings = stage.model().settings().settings();
             auto& all = settings.shortcutConfigurations;
             ASSERT_GE(all.size(), 2u);
             all[0].shortcut = KeyboardShortcut(0, kModifierAlt | kModifierShift, true, "");
             all[0].action = ShortcutAction::translate(TranslationLanguage::english());
             all[1].action = ShortcutAction::style(TextStyle::aiPrompt);
             stage.model().settings().setSettings(settings);
             stage.open(S::keyboardControls);
         },
         {"action.changeTranslationLanguage", "action.changeStyle"}},
        {"shortcut capture dialog",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::keyboardControls);
             recordThrough(firstKeyboardRow(stage));
         },
         {"shortcut.listeningTitle", "button.cancel"}},
        {"style picker",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::keyboardControls);
             ASSERT_NE(firstKeyboardRow(stage), nullptr);
             firstKeyboardRow(stage)->presentStylePicker();
         },
         {"stylePicker.title"}},
        {"translation language picker",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::keyboardControls);
             ASSERT_NE(firstKeyboardRow(stage), nullptr);
             firstKeyboardRow(stage)->presentLanguagePicker();
         },
         {"translationPicker.searchPlaceholder", "button.cancel"}},

        // Dictation models in each download state, and the delete confirmation.
        {"models, nothing downloaded",
         releaseBuild(),
         [](Stage& stage) { stage.open(S::dictationModels); },
         {"button.download"}},
        {"models, downloading",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::dictationModels);
             stage.window->dictationModelsPage()->row(kParakeet)->actionButton()->click();
         },
         {"dictationModels.title"}},
        {"models, download failed",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::dictationModels);
             stage.window->dictationModelsPage()->row(kParakeet)->actionButton()->click();
             stage.harness.background.runAll();
             stage.harness.mainQueue.runPending();
         },
         {"button.retry"}},
        {"models, downloaded",
         releaseBuild(),
         [](Stage& stage) {
             stage.tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
             stage.open(S::dictationModels);
         },
         {"button.delete", "button.use"}},
        {"delete confirmation",
         releaseBuild(),
         [](Stage& stage) {
             stage.tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
             stage.open(S::dictationModels);
             stage.window->dictationModelsPage()->row(kParakeet)->deleteButton()->click();
         },
         {"button.cancel"}},

        // History: empty, with entries, with badges, and just after a copy.
        {"history, empty",
         releaseBuild(),
         [](Stage& stage) { stage.open(S::history); },
         {"section.history"}},
        {"history, entries",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::history);
             stage.writeHistory();
         },
         {"history.copy", "history.loadMore"}},
        {"history, entries with badges",
         directBuild(),
         [](Stage& stage) {
             stage.open(S::history);
             stage.writeHistory();
             stage.model().settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, true);
         },
         {"history.copy"}},
        {"history, a text just copied",
         releaseBuild(),
         [](Stage& stage) {
             stage.open(S::history);
             stage.writeHistory();
             HistoryPage* page = stage.window->historyPage();
             ASSERT_FALSE(page->cards().empty());
             page->cards().front()->copyButton(HistoryCopyTarget::Part::final)->click();
         },
         {"history.copied"}},

        // Account and sign-in.
        {"account, signed out",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(false);
             stage.open(S::account);
         },
         {"account.sidebarSignIn"}},
        {"sign-in dialog",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(false);
             stage.open(S::account);
             stage.model().account().presentBackendSignIn();
         },
         {"button.continueWithGoogle", "button.continueWithApple", "button.close"}},
        {"sign-in dialog, working",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(false);
             stage.open(S::account);
             stage.model().account().presentBackendSignIn();
             stage.settle();
             ASSERT_NE(stage.window->signInDialog(), nullptr);
             stage.window->signInDialog()->setAccountState(false, true, std::nullopt);
         },
         {"account.signingIn"}},
        {"sign-in dialog, failed",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(false);
             stage.open(S::account);
             stage.model().account().presentBackendSignIn();
             stage.settle();
             ASSERT_NE(stage.window->signInDialog(), nullptr);
             stage.window->signInDialog()->setAccountState(
                 false, false, "The sign-in page could not be opened in your browser.");
         },
         {"button.continueWithGoogle"}},
        {"account, signed in",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(true);
             stage.open(S::account);
         },
         {"button.signOut"}},
        {"sign-out confirmation",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(true);
             stage.open(S::account);
             stage.window->accountPage()->actionButton()->click();
         },
         {"button.signOut", "button.cancel"}},

        {"sign-out refused by the keyring",
         releaseBuild(),
         [](Stage& stage) {
             stage.answerStoredSession(true);
             stage.open(S::account);
             stage.harness.secrets.failNextRemove();
             AccountSettingsPage* page = stage.window->accountPage();
             page->actionButton()->click();
             ASSERT_NE(page->signOutConfirmation(), nullptr);
             page->signOutConfirmation()
                 ->findChild<QPushButton*>(QStringLiteral("signOutConfirm"))
                 ->click();
             stage.drainAccount();
             ASSERT_NE(page->signOutFailure(), nullptr);
         },
         {"button.close"}},

        // Contact support in the window (no address in this build) and on its own with an
        // address, after a send that failed.
        {"contact support",
         releaseBuild(),
         [](Stage& stage) { stage.open(S::contact); },
         {"contact.title"}},
        {"contact support, failed send",
         releaseBuild(),
         [](Stage& stage) {
             SupportPageController::Actions actions{
                 [](const std::string&, bool, const std::function<void(Status)>& done) {
                     done(Error{"SupportContactError", "emailClientUnavailable",
                                "No e-mail app could be opened.", false});
                 },
                 [] { return Status(); },
                 [](const std::function<void(const Error&)>&,
                    const std::function<void(const std::string&)>&) {}};
             auto page = std::make_unique<ContactSupportPage>(
                 std::move(actions), "help@tavren.example", stage.harness.mainQueue);
             page->resize(800, 700);
             page->show();
             page->sendButton()->click();
             stage.harness.mainQueue.runPending();
             stage.extras.push_back(std::move(page));
         },
         {"button.close"}},

        // The first-run flow: each step in its states, the capture dialog of the try step and
        // the skip confirmation.
        {"onboarding, microphone missing",
         releaseBuild(),
         step(Step::microphone, PS::denied, PS::notDetermined, PS::notDetermined),
         {"onboarding.skipSetup"}},
        {"onboarding, microphone allowed",
         releaseBuild(),
         step(Step::microphone, PS::allowed, PS::notDetermined, PS::notDetermined),
         {"onboarding.skipSetup"}},
        {"onboarding, input monitoring missing",
         releaseBuild(),
         step(Step::keyboardAccess, PS::allowed, PS::notDetermined, PS::notDetermined),
         {"onboarding.skipSetup"}},
        {"onboarding, input monitoring restart",
         releaseBuild(),
         [](Stage& stage) {
             stage.permissions(PS::allowed, PS::notDetermined, PS::notDetermined);
             stage.onboarding().flow().setStep(Step::keyboardAccess);
             stage.onboarding().flow().pressPermissionButton(PermissionKind::keyboardAccess);
         },
         {"onboarding.skipSetup"}},
        {"onboarding, input monitoring unavailable",
         releaseBuild(),
         step(Step::keyboardAccess, PS::allowed, PS::denied, PS::notDetermined),
         {"onboarding.skipSetup"}},
        {"onboarding, accessibility missing",
         releaseBuild(),
         step(Step::accessibility, PS::allowed, PS::allowed, PS::notDetermined),
         {"onboarding.skipSetup"}},
        {"onboarding, accessibility allowed",
         releaseBuild(),
         step(Step::accessibility, PS::allowed, PS::allowed, PS::allowed),
         {"onboarding.skipSetup"}},
        {"onboarding, accessibility without X11",
         releaseBuild(),
         [](Stage& stage) {
             stage.show(false);
             stage.permissions(PS::allowed, PS::restricted, PS::notDetermined);
             stage.onboarding().flow().setStep(Step::accessibility);
         },
         {"onboarding.skipSetup"}},
        {"onboarding, model preparing",
         releaseBuild(),
         step(Step::model, PS::allowed, PS::allowed, PS::allowed),
         {"onboarding.skipSetup"}},
        {"onboarding, model downloading",
         releaseBuild(),
         [](Stage& stage) {
             stage.onboarding().flow().setStep(Step::model);
             stage.model().modelLibrary().downloadDictationModel(kParakeet);
         },
         {"onboarding.model.title"}},
        {"onboarding, model failed",
         releaseBuild(),
         [](Stage& stage) {
             stage.onboarding().flow().setStep(Step::model);
             stage.model().modelLibrary().downloadDictationModel(kParakeet);
             stage.harness.background.runAll();
             stage.harness.mainQueue.runPending();
         },
         {"button.retry"}},
        {"onboarding, model ready",
         releaseBuild(),
         [](Stage& stage) {
             stage.tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
             stage.onboarding().flow().setStep(Step::model);
             stage.model().permissions().refreshPermissions();
         },
         {"modelStatus.ready"}},
        {"onboarding, try step",
         releaseBuild(),
         step(Step::tryShortcut, PS::allowed, PS::allowed, PS::allowed),
         {"onboarding.try.fieldName", "shortcut.activationShortcut"}},
        {"onboarding, try step while the model downloads",
         releaseBuild(),
         [](Stage& stage) {
             stage.onboarding().flow().setStep(Step::tryShortcut);
             stage.model().modelLibrary().downloadDictationModel(kParakeet);
         },
         {"onboarding.try.fieldName"}},
        {"onboarding, try step with the model ready",
         releaseBuild(),
         [](Stage& stage) {
             stage.tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
             stage.onboarding().flow().setStep(Step::tryShortcut);
             stage.model().modelLibrary().downloadDictationModel(kParakeet);
         },
         {"onboarding.try.fieldName"}},
        {"onboarding, shortcut capture",
         releaseBuild(),
         [](Stage& stage) {
             stage.onboarding().flow().setStep(Step::tryShortcut);
             stage.settle();
             recordThrough(firstOnboardingRow(stage));
         },
         {"shortcut.listeningTitle"}},
        {"onboarding, skip confirmation",
         releaseBuild(),
         [](Stage& stage) {
             stage.onboarding().flow().setStep(Step::model);
             stage.onboarding().flow().skipPressed();
         },
         {"onboarding.skipAlert.skip", "button.cancel"}},
        {"onboarding, store build",
         storeBuild(),
         step(Step::accessibility, PS::allowed, PS::allowed, PS::notDetermined),
         {"onboarding.skipSetup"}},

        // The dictation panel after a failure, with its action and close buttons.
        {"HUD with a failure and its action",
         releaseBuild(),
         [](Stage& stage) {
             auto* hud = new DictationHUDViewModel;
             auto view = std::make_unique<DictationHUDView>(
                 *hud, HudColors::forLook(false, QApplication::palette()));
             hud->setParent(view.get()); // deleted after the view's own destructor
             hud->setPhase(DictationPhase::failed("Tavren needs permissions"));
             hud->setFailureActionTitle("Open Settings");
             hud->setIsDismissible(true);
             view->show();
             stage.extras.push_back(std::move(view));
         },
         {"button.close"}},

        // The tray menu, as its host opens it.
        {"tray menu",
         releaseBuild(),
         [](Stage& stage) {
             QtTrayIcon* item = nullptr;
             auto controller = std::make_unique<TrayController>([&item](TrayController& owner) {
                 auto made = std::make_unique<QtTrayIcon>(owner);
                 item = made.get();
                 return made;
             });
             controller->update(true, false);
             ASSERT_NE(item, nullptr);
             item->menu()->popup(QPoint(0, 0));
             stage.extras.push_back(std::move(controller));
         },
         {"status.openTavren", "status.quitTavren"}},
    };
}

TEST(AccessibleNamesTest, EveryControlOfEveryPageDialogAndMenuHasAName) {
    NameAudit audit;
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        {
            Stage stage(scene.build);
            scene.prepare(stage);
            if (::testing::Test::HasFatalFailure())
                return;
            if (!stage.window && stage.extras.empty())
                stage.show();
            audit.look(scene.name);
            for (const char* key : scene.landmarks) {
                EXPECT_TRUE(audit.met(QString::fromStdString(L10n::localizedString(key))))
                    << "the walk never met \"" << L10n::localizedString(key) << "\"";
            }
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GT(audit.checkedControls(), 1000);
    EXPECT_TRUE(audit.clean()) << "Controls without an accessible name:" << audit.unnamedReport()
                               << "\nTexts that are lookup keys or unfilled formats:"
                               << audit.untranslatedReport();
}

} // namespace
} // namespace tavren::test
