#include "platform/x11/x11windowsystem.h"

#include "platform/x11/x11errortrap.h"
#include "platform/xclientid.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>
// Xlib's Status macro would hide ours.
#undef Status

#include <algorithm>
#include <string>
#include <vector>

namespace tavren {
namespace {

Error windowError(std::string code, std::string description) {
    return Error::make("WindowSystemError", std::move(code), std::move(description));
}

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr)
            XFree(data);
    }
};

// One 32-bit-format property of `window` as a list of longs; empty when unset or of another type.
std::vector<unsigned long> cardinalProperty(Display* display, Window window, Atom property,
                                            Atom type, long maxItems = 1) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, maxItems, False, type,
                                          &actualType, &actualFormat, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || actualType != type || actualFormat != 32 || raw == nullptr)
        return {};
    // Format-32 data arrives as an array of C longs, whatever the platform's long size.
    const auto* items = reinterpret_cast<const unsigned long*>(raw);
    return std::vector<unsigned long>(items, items + count);
}

std::string utf8Property(Display* display, Window window, Atom property, Atom utf8String) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 4096, False, utf8String,
                                          &actualType, &actualFormat, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || actualType != utf8String || actualFormat != 8 || raw == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(raw), count);
}

// WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT, UTF8_STRING) as UTF-8.
std::string legacyName(Display* display, Window window) {
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> value(property.value);
    char** list = nullptr;
    int count = 0;
    std::string name;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0] != nullptr)
            name = list[0];
        XFreeStringList(list);
    }
    return name;
}

} // namespace

struct X11WindowSystem::Impl {
    Display* display = nullptr;
    Window root = None;
    Atom netActiveWindow = None;
    Atom netWmPid = None;
    Atom netWmName = None;
    Atom netSupported = None;
    Atom netSupportingWmCheck = None;
    Atom wmState = None;
    Atom utf8String = None;
    bool hasShapeRegions = false; // XFixes 2 or later: window shapes from regions

    bool windowExists(Window window) {
        X11ErrorTrap trap(display);
        XWindowAttributes attributes{};
        const int ok = XGetWindowAttributes(display, window, &attributes);
        return ok != 0 && !trap.failed();
    }

    // A window manager that follows the EWMH is running: its check window names itself.
    bool hasEwmhWindowManager() {
        X11ErrorTrap trap(display);
        const auto check = cardinalProperty(display, root, netSupportingWmCheck, XA_WINDOW);
        if (check.empty() || check[0] == 0)
            return false;
        const auto self = cardinalProperty(display, static_cast<Window>(check[0]),
                                           netSupportingWmCheck, XA_WINDOW);
        if (trap.failed() || self.empty() || self[0] != check[0])
            return false;
        const auto supported = cardinalProperty(display, root, netSupported, XA_ATOM, 4096);
        return std::find(supported.begin(), supported.end(), netActiveWindow) != supported.end();
    }

    // The client window that holds `window`: the first ancestor (itself included) carrying
    // WM_STATE, which window managers set on managed clients; without a window manager the
    // child of the root window. None when `window` is the root or vanished.
    Window topLevelOf(Window window, bool& managed) {
        managed = false;
        X11ErrorTrap trap(display);
        Window current = window;
        Window topLevel = None;
        while (current != None && current != root) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* raw = nullptr;
            XGetWindowProperty(display, current, wmState, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &remaining, &raw);
            std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
            if (trap.failed())
                return None;
            if (type != None) {
                managed = true;
                return current;
            }
            Window rootReturn = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int childCount = 0;
            if (XQueryTree(display, current, &rootReturn, &parent, &children, &childCount) == 0)
                return None;
            std::unique_ptr<Window, XFreeDeleter> childList(children);
            topLevel = current;
            current = parent;
        }
        return topLevel;
    }
};

X11WindowSystem::X11WindowSystem(const std::string& displayName)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (m_impl->display == nullptr)
        return;
    auto* d = m_impl->display;
    m_impl->root = DefaultRootWindow(d);
    // XFixes answers requests only once a client has said which version it speaks.
    int fixesEvent = 0;
    int fixesError = 0;
    if (XFixesQueryExtension(d, &fixesEvent, &fixesError)) {
        int major = 5;
        int minor = 0;
        m_impl->hasShapeRegions = XFixesQueryVersion(d, &major, &minor) && major >= 2;
    }
    m_impl->netActiveWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    m_impl->netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    m_impl->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    m_impl->netSupported = XInternAtom(d, "_NET_SUPPORTED", False);
    m_impl->netSupportingWmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    m_impl->wmState = XInternAtom(d, "WM_STATE", False);
    m_impl->utf8String = XInternAtom(d, "UTF8_STRING", False);
}

X11WindowSystem::~X11WindowSystem() {
    if (m_impl->display != nullptr)
        XCloseDisplay(m_impl->display);
}

bool X11WindowSystem::isAvailable() const {
    return m_impl->display != nullptr;
}

std::optional<WindowId> X11WindowSystem::activeWindow() {
    auto* d = m_impl->display;
    if (d == nullptr)
        return std::nullopt;
    {
        X11ErrorTrap trap(d);
        const auto active = cardinalProperty(d, m_impl->root, m_impl->netActiveWindow, XA_WINDOW);
        // 0 also appears for a moment while the window manager switches windows: fall through
        // to the input focus then.
        if (!trap.failed() && !active.empty() && active[0] != 0 &&
            m_impl->windowExists(static_cast<Window>(active[0])))
            return static_cast<WindowId>(active[0]);
    }
    Window focus = None;
    int revertTo = 0;
    {
        X11ErrorTrap trap(d);
        XGetInputFocus(d, &focus, &revertTo);
        if (trap.failed())
            return std::nullopt;
    }
    if (focus == None || focus == PointerRoot || focus == m_impl->root)
        return std::nullopt;
    bool managed = false;
    const Window topLevel = m_impl->topLevelOf(focus, managed);
    if (topLevel == None)
        return std::nullopt;
    // With a window manager every application window is managed; anything else holding the
    // focus (the manager's own window in the middle of a switch) is no application.
    if (!managed && m_impl->hasEwmhWindowManager())
        return std::nullopt;
    return static_cast<WindowId>(topLevel);
}

std::optional<WindowInfo> X11WindowSystem::windowInfo(WindowId id) {
    auto* d = m_impl->display;
    if (d == nullptr || id == 0)
        return std::nullopt;
    const Window window = id; // WindowId is the X window id itself
    X11ErrorTrap trap(d);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) == 0 || trap.failed())
        return std::nullopt;

    WindowInfo info;
    info.window = id;
    const auto pid = cardinalProperty(d, window, m_impl->netWmPid, XA_CARDINAL);
    if (!pid.empty() && pid[0] != 0)
        info.pid = static_cast<std::int64_t>(pid[0] & 0xFFFFFFFFUL);

    XClassHint hint{};
    if (XGetClassHint(d, window, &hint) != 0) {
        if (hint.res_name != nullptr)
            info.wmClassInstance = hint.res_name;
        if (hint.res_class != nullptr)
            info.wmClassClass = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    info.title = utf8Property(d, window, m_impl->netWmName, m_impl->utf8String);
    if (info.title.empty())
        info.title = legacyName(d, window);
    // The window may have gone while we read: what we got may be partial, so report nothing.
    if (trap.failed())
        return std::nullopt;
    return info;
}

Status X11WindowSystem::activate(WindowId id) {
    auto* d = m_impl->display;
    if (d == nullptr)
        return windowError("displayUnavailable", "No X display is available.");
    const Window window = id; // WindowId is the X window id itself
    if (id == 0 || !m_impl->windowExists(window))
        return windowError("windowNotFound", "The window no longer exists.");

    X11ErrorTrap trap(d);
    if (m_impl->hasEwmhWindowManager()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.serial = 0;
        event.xclient.send_event = True;
        event.xclient.display = d;
        event.xclient.window = window;
        event.xclient.message_type = m_impl->netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // source indication: a pager, not an application
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(d, m_impl->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    if (trap.failed())
        return windowError("activationFailed", "The window could not be activated.");
    return Status::success();
}

} // namespace tavren

namespace tavren {

bool X11WindowSystem::ownsPrimarySelection(WindowId id) {
    auto* d = m_impl->display;
    if (d == nullptr || id == 0)
        return false;
    X11ErrorTrap trap(d);
    const Window owner = XGetSelectionOwner(d, XA_PRIMARY);
    if (trap.failed() || owner == None)
        return false;
    // The owner is usually a hidden window of the program, not the window the user sees: the
    // program is told by the client part of the ids.
    const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(d));
    return setup != nullptr && sameXClient(owner, id, setup->resource_id_mask);
}

bool X11WindowSystem::hasCompositingManager() {
    auto* d = m_impl->display;
    if (d == nullptr)
        return false;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    X11ErrorTrap trap(d);
    const Atom atom = XInternAtom(d, selection.c_str(), False);
    const Window owner = XGetSelectionOwner(d, atom);
    return !trap.failed() && owner != None;
}

Status X11WindowSystem::setInputArea(WindowId window, std::optional<WindowArea> area) {
    auto* d = m_impl->display;
    if (d == nullptr)
        return Error::make("WindowSystemError", "displayUnavailable", "No display is available.");
    if (!m_impl->hasShapeRegions)
        return Error::make("WindowSystemError", "unsupported",
                           "The X server cannot shape a window's input.");
    X11ErrorTrap trap(d);
    XserverRegion region = None; // None: the input shape follows the window's bounding shape
    if (area) {
        XRectangle rectangle{static_cast<short>(area->x), static_cast<short>(area->y),
                             static_cast<unsigned short>(std::max(0, area->width)),
                             static_cast<unsigned short>(std::max(0, area->height))};
        region = XFixesCreateRegion(d, &rectangle, 1);
    }
    XFixesSetWindowShapeRegion(d, window, ShapeInput, 0, 0, region);
    if (region != None)
        XFixesDestroyRegion(d, region);
    XSync(d, False);
    if (trap.failed())
        return Error::make("WindowSystemError", "windowGone", "The window no longer exists.");
    return Status::success();
}

} // namespace tavren
