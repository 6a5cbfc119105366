#include "integration/support/desktoptestsupport.h"

#include "integration/support/audiotestsupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavren::test {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

Injector::Injector() : m_display(XOpenDisplay(nullptr)) {}

Injector::~Injector() {
    if (m_display)
        XCloseDisplay(m_display);
}

void Injector::key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void Injector::play(const std::vector<InputMove>& moves) {
    for (const InputMove& move : moves) {
        if (move.device == InputMove::Device::key)
            XTestFakeKeyEvent(m_display, move.code, move.down ? True : False, move.afterMs);
        else
            XTestFakeButtonEvent(m_display, move.code, move.down ? True : False, move.afterMs);
    }
    XSync(m_display, False);
}

void Injector::moveTo(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void Injector::button(unsigned number, bool down) {
    XTestFakeButtonEvent(m_display, number, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void Injector::tripleClick(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    for (int i = 0; i < 3; ++i) {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    }
    XSync(m_display, False);
}

std::pair<int, int> Injector::origin(WindowId window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y};
}

TextField::TextField() {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process.start(TAVREN_TEST_TEXTFIELD, {});
}

TextField::~TextField() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

namespace {

QByteArray commandLine(const QString& command, const QString& argument) {
    QByteArray line = command.toUtf8();
    if (!argument.isNull())
        line += ' ' + QUrl::toPercentEncoding(argument);
    return line + '\n';
}

} // namespace

bool TextField::send(const QString& command, const QString& argument) {
    m_process.write(commandLine(command, argument));
    const int sent = ++m_sent;
    return pumpUntil([&] { return m_done >= sent; });
}

void TextField::read() {
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith("ready "))
            m_pid = line.section(' ', 1).toLongLong();
        else if (line.startsWith("text"))
            m_text = QUrl::fromPercentEncoding(line.section(' ', 1).toLatin1());
        else if (line == "clipped")
            m_clipped = true;
        else if (line.startsWith("popup "))
            m_popupShown = line == "popup shown";
        else if (line == "focused")
            m_focused = true;
        else if (line == "done")
            ++m_done;
    }
}

int keycodesCarrying(const char* keysymName) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    const KeySym wanted = XStringToKeysym(keysymName);
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    int count = 0;
    for (int keycode = 0; map && keycode <= maxKeycode - minKeycode; ++keycode) {
        bool carries = false;
        for (int i = 0; i < perKeycode; ++i)
            carries = carries || map[keycode * perKeycode + i] == wanted;
        count += carries ? 1 : 0;
    }
    if (map)
        XFree(map);
    XCloseDisplay(display);
    return count;
}

bool keyboardGrabbed() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XSetWindowAttributes attributes{};
    const Window hidden = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                        InputOnly, CopyFromParent, 0, &attributes);
    const int answer =
        XGrabKeyboard(display, hidden, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XCloseDisplay(display);
    return answer == AlreadyGrabbed;
}

::testing::AssertionResult listensWithWindowUp(TavrenProcess& tavren) {
    if (!tavren.waitUntilShortcutMonitorRuns())
        return ::testing::AssertionFailure() << "the shortcut monitor never ran";
    if (!pumpUntil([&] { return !visibleWindowsOf(tavren.pid()).isEmpty(); }))
        return ::testing::AssertionFailure() << "Tavren's window never came up";
    return ::testing::AssertionSuccess();
}

std::optional<std::filesystem::path> keepRecording(const TavrenHome& home,
                                                   const std::filesystem::path& kept) {
    std::optional<std::filesystem::path> found;
    pumpUntil([&] {
        const auto recordings = home.recordings();
        if (recordings.size() != 1)
            return false;
        std::error_code error;
        std::filesystem::create_hard_link(recordings.front(), kept, error);
        if (!error)
            found = kept;
        return true;
    });
    return found;
}

::testing::AssertionResult quitsCleanly(TavrenProcess& tavren, std::chrono::milliseconds limit) {
    const TavrenExit exit = tavren.quit(limit);
    if (exit.finished && exit.normal && exit.code == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (!exit.finished)
        failure << "SIGTERM was not honoured within " << limit.count() << " ms: killed";
    else if (!exit.normal)
        failure << "ended by a signal";
    else
        failure << "exit code " << exit.code;
    return failure << "\n" << tavren.log().toStdString();
}

GtkClient::GtkClient(Kind kind, bool accessible) {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!accessible)
        env.insert("NO_AT_BRIDGE", "1");
    m_process.setProcessEnvironment(env);
    // Debian's interpreter: the one that sees the system's GObject bindings.
    const char* mode = "recorder";
    switch (kind) {
    case Kind::field:
        mode = "field";
        break;
    case Kind::password:
        mode = "password";
        break;
    case Kind::recorder:
        break;
    case Kind::completion:
        mode = "completion";
        break;
    case Kind::menu:
        mode = "menu";
        break;
    case Kind::many:
        mode = "many";
        break;
    case Kind::signin:
        mode = "signin";
        break;
    }
    m_process.start("/usr/bin/python3", {TAVREN_TEST_GTKCLIENT, mode});
}

GtkClient::~GtkClient() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool GtkClient::send(const QString& command, const QString& argument) {
    m_process.write(commandLine(command, argument));
    const int sent = ++m_sent;
    return pumpUntil([&] { return m_done >= sent; });
}

void GtkClient::read() {
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line == "focused" || line == "unfocused" || line.startsWith("popup ") ||
            line.startsWith("focus ") || line.startsWith("text"))
            m_events.push_back(line.toStdString());
        if (line.startsWith("ready "))
            m_pid = line.section(' ', 1).toLongLong();
        else if (line == "focused")
            m_focused = true;
        else if (line.startsWith("key "))
            m_keys.push_back(line.toStdString());
        else if (line.startsWith("text"))
            m_text = QUrl::fromPercentEncoding(line.section(' ', 1).toLatin1());
        else if (line.startsWith("grabbed "))
            m_grabStatus = line.section(' ', 1).toStdString();
        else if (line.startsWith("at "))
            m_buttonAt =
                std::make_pair(line.section(' ', 1, 1).toInt(), line.section(' ', 2, 2).toInt());
        else if (line == "done")
            ++m_done;
    }
}

SelectionOwner::SelectionOwner(const char* selection, const QString& text) {
    m_process.start("xclip", {"-selection", selection, "-quiet"});
    m_process.waitForStarted(5000);
    m_process.write(text.toUtf8());
    m_process.closeWriteChannel();
}

SelectionOwner::~SelectionOwner() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

std::optional<WindowId> DesktopTest::waitForFocus(std::int64_t pid) {
    std::optional<WindowId> found;
    pumpUntil([&] {
        auto active = windows.activeWindow();
        if (!active)
            return false;
        auto info = windows.windowInfo(*active);
        if (!info || info->pid != pid)
            return false;
        found = *active;
        return true;
    });
    return found;
}

AppInfo DesktopTest::targetFor(std::int64_t pid, WindowId window, std::string name) {
    AppInfo app;
    app.name = std::move(name);
    app.pid = pid;
    app.window = window;
    return app;
}

} // namespace tavren::test
