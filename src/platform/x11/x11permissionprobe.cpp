#include "platform/x11/x11permissionprobe.h"

#include "platform/audiobackend.h"
#include "platform/x11/x11errortrap.h"

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tavren {

X11PermissionProbe::X11PermissionProbe(AudioBackend* audio, const std::string& displayName)
    : m_audio(audio) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return; // no X: global keys cannot be observed, synthetic keys cannot be posted
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    bool canListen = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                     XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    if (canListen) {
        // Ask for what the key source will ask for; the connection closes right after.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
        X11ErrorTrap trap(display);
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        canListen = !trap.failed();
    }
    m_inputMonitoring = canListen ? PermissionStatus::allowed : PermissionStatus::denied;
    int testMajor = 0, testMinor = 0;
    if (XTestQueryExtension(display, &event, &error, &testMajor, &testMinor))
        m_accessibility = PermissionStatus::allowed;
    XCloseDisplay(display);
}

PermissionStatus X11PermissionProbe::microphone() {
    if (!m_audio)
        return PermissionStatus::restricted;
    auto sources = m_audio->sources();
    if (!sources)
        return PermissionStatus::restricted;
    return sources->empty() ? PermissionStatus::denied : PermissionStatus::allowed;
}

} // namespace tavren
