#include "app/shell/abruptexit.h"
#include "app/shell/applifecycle.h"
#include "app/shell/commandline.h"
#include "app/shell/singleinstance.h"
#include "app/shell/startupleftovers.h"
#include "app/shell/unixsignalwatcher.h"
#include "applicationroot.h"
#include "core/diagnosticlog.h"
#include "core/paths.h"
#include "engine/speech/speechengine.h"
#include "platform/qt/processrelauncher.h"
#include "platform/x11/x11display.h"
#include "ui/kit/kitstyle.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TAVREN_VERSION
#define TAVREN_VERSION ""
#endif

int main(int argc, char** argv) {
    using namespace tavren;
    // Answered before anything needs a display or runs the program again.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.request) {
    case CommandLineRequest::help:
        std::fputs(commandLineHelp().c_str(), stdout);
        return 0;
    case CommandLineRequest::version:
        std::fputs(commandLineVersion(TAVREN_VERSION).c_str(), stdout);
        return 0;
    case CommandLineRequest::usageError:
        std::fputs(commandLineUsageError(commandLine.unknownOption).c_str(), stderr);
        return 2;
    case CommandLineRequest::run:
        break;
    }
    // Info lines stay in the in-memory log the diagnostic report reads; a terminal or the
    // session journal gets errors only unless asked for more.
    DiagnosticLog::setEcho(DiagnosticLog::echoFor(commandLine.verbose, std::getenv("TAVREN_LOG")));
    // Qt's X11 plugin aborts without a display; say so in one line instead. Another platform
    // asked for by name (offscreen for a probe) is left to Qt.
    const char* platformVariable = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = !commandLine.platform.empty() ? commandLine.platform
                                 : platformVariable            ? platformVariable
                                                               : "";
    const char* displayVariable = std::getenv("DISPLAY");
    const std::string display = !commandLine.displayName.empty() ? commandLine.displayName
                                : displayVariable                ? displayVariable
                                                                 : "";
    if ((platform.empty() || platform.starts_with("xcb")) &&
        (display.empty() || !x11DisplayOpens(display))) {
        std::fputs(commandLineNoDisplay(display).c_str(), stderr);
        return 1;
    }
    applySpeechThreadWaitPolicy(argv);
    QApplication app(argc, argv);
    // Stock widgets take the kit's hover, pressed and focus look over the desktop's style.
    QApplication::setStyle(new KitStyle);
    QApplication::setApplicationName(QStringLiteral("Tavren"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.tavren.Tavren"));
    QApplication::setQuitOnLastWindowClosed(false);
    DiagnosticLog::installMessagePattern();

    // A restart waits for the process it replaces before it claims the single instance.
    static_cast<void>(ProcessRelauncher::waitForPredecessor(QApplication::arguments()));

    const auto url = SingleInstance::urlArgument(QApplication::arguments());
    SingleInstance instance;
    const SingleInstance::Role role = instance.claim(url);
    switch (role) {
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::unanswered:
        return 1; // a Tavren runs but is stopped or hung; a second one would double every press
    case SingleInstance::Role::primary:
        removeStartupLeftovers(Paths::privateTempDir());
        break;
    case SingleInstance::Role::unguarded:
        break; // another Tavren may be using the folder: leave its files alone
    }

    // Qt's X11 plugin ends the process with exit() when the X server goes away, at any moment from
    // here on: while the app starts as well as in its event loop. Nothing returns from main before
    // the disarm below.
    AbruptExitGuard::arm(role == SingleInstance::Role::primary ? Paths::privateTempDir()
                                                               : std::filesystem::path());
    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT});
    ApplicationRoot root;
    AppLifecycle& lifecycle = root.lifecycle();
    QObject::connect(&signalWatcher, &UnixSignalWatcher::received, &lifecycle,
                     [&lifecycle](int) { lifecycle.requestTermination(); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &lifecycle,
                     [&lifecycle] { lifecycle.activate(); });
    QObject::connect(&instance, &SingleInstance::urlReceived, &lifecycle,
                     [&lifecycle](const QString& received) { lifecycle.openUrl(received); });

    root.launch();
    if (url)
        lifecycle.openUrl(*url);
    const int status = QApplication::exec();
    AbruptExitGuard::disarm();
    root.terminate();
    return status;
}
