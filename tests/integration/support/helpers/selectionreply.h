#pragma once

// What the helper programs that own X selections share: the reply to another client's request
// for a selection, and a plain text answer. Xlib only, for the helpers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace selectionreply {

// The property a request is answered in: an obsolete client names none, and the target is the
// property.
inline Atom property(const XSelectionRequestEvent& request) {
    return request.property != None ? request.property : request.target;
}

// Tells the requestor that its request was answered in `answered`, or refused (None). Not
// flushed.
inline void send(Display* display, const XSelectionRequestEvent& request, Atom answered) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = answered;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Answers a request with `text`: TARGETS lists TARGETS and UTF8_STRING (and STRING with
// `withString`), which give the text; any other target is refused.
inline void serveText(Display* display, const XSelectionRequestEvent& request,
                      const std::string& text, bool withString) {
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom answered = property(request);
    if (request.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING};
        XChangeProperty(display, request.requestor, answered, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), withString ? 3 : 2);
        send(display, request, answered);
    } else if (request.target == utf8 || (withString && request.target == XA_STRING)) {
        XChangeProperty(display, request.requestor, answered, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        send(display, request, answered);
    } else {
        send(display, request, None);
    }
    XFlush(display);
}

} // namespace selectionreply
