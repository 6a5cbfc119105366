// A program that owns X selections and answers requests for them in ways that have cost readers
// dearly: for the tests that no such owner holds up the running application.
//   hostileselectionowner MODE SELECTION...   ("PRIMARY", "CLIPBOARD")
//   --formats N    TARGETS lists N made-up formats (atom ids the server does not know); every
//                  other request is refused.
//   --incr-stall   TARGETS offers text; a request for it starts a transfer in pieces (INCR) that
//                  never sends one.
//   --incr-crawl   ... that sends a piece of one byte every 200 ms and never ends.
//   --incr-die     ... and the program ends at once, its transfer unfinished.
//   stdout: "ready <window id>" once it owns them all. Runs until killed.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "selectionreply.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { formats, incrStall, incrCrawl, incrDie };

constexpr auto kCrawlInterval = std::chrono::milliseconds(200);

// A requestor's window may be gone by the time a piece is sent: nothing to report.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct Transfer {
    bool pieceTaken = false; // the requestor deleted the last piece: the next may follow
    Clock::time_point lastPiece;
};

class Owner {
public:
    Owner(Display* display, Mode mode, long formats) : m_display(display), m_mode(mode) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        m_targetsAtom = XInternAtom(display, "TARGETS", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
        m_incr = XInternAtom(display, "INCR", False);
        m_targets.push_back(static_cast<long>(m_targetsAtom));
        if (mode == Mode::formats) {
            for (long i = 0; i < formats; ++i)
                m_targets.push_back(0x10000000L + i);
        } else {
            m_targets.push_back(static_cast<long>(m_utf8));
        }
    }

    bool own(const char* selection) {
        const Atom atom = XInternAtom(m_display, selection, False);
        XSetSelectionOwner(m_display, atom, m_window, CurrentTime);
        return XGetSelectionOwner(m_display, atom) == m_window;
    }
    Window window() const { return m_window; }

    void handle(const XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            const auto found = m_transfers.find({event.xproperty.window, event.xproperty.atom});
            if (found != m_transfers.end())
                found->second.pieceTaken = true;
            return;
        }
        if (event.type == SelectionRequest)
            answer(event.xselectionrequest);
    }

    // Crawling: the next byte of each transfer whose last piece was taken a while ago.
    void sendDuePieces() {
        if (m_mode != Mode::incrCrawl)
            return;
        const auto now = Clock::now();
        for (auto& [where, transfer] : m_transfers) {
            if (!transfer.pieceTaken || now - transfer.lastPiece < kCrawlInterval)
                continue;
            const unsigned char piece = 'x';
            XChangeProperty(m_display, where.first, where.second, m_utf8, 8, PropModeReplace,
                            &piece, 1);
            transfer.pieceTaken = false;
            transfer.lastPiece = now;
        }
    }

private:
    void answer(const XSelectionRequestEvent& request) {
        const Atom property = selectionreply::property(request);
        Atom answered = None;
        if (request.target == m_targetsAtom) {
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_targets.data()),
                            static_cast<int>(m_targets.size()));
            answered = property;
        } else if (m_mode != Mode::formats && request.target == m_utf8) {
            XSelectInput(m_display, request.requestor, PropertyChangeMask);
            const long lowerBound = 1 << 20;
            XChangeProperty(m_display, request.requestor, property, m_incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&lowerBound), 1);
            m_transfers[{request.requestor, property}] = {false, Clock::now()};
            answered = property;
        }
        selectionreply::send(m_display, request, answered);
        XSync(m_display, False);
        if (m_mode == Mode::incrDie && request.target == m_utf8)
            std::_Exit(0);
    }

    Display* m_display;
    Mode m_mode;
    Window m_window = None;
    Atom m_targetsAtom = None;
    Atom m_utf8 = None;
    Atom m_incr = None;
    std::vector<long> m_targets;
    std::map<std::pair<Window, Atom>, Transfer> m_transfers;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    Mode mode = Mode::incrStall;
    long formats = 0;
    int first = 2;
    if (std::strcmp(argv[1], "--formats") == 0 && argc > 3) {
        mode = Mode::formats;
        formats = std::strtol(argv[2], nullptr, 10);
        first = 3;
    } else if (std::strcmp(argv[1], "--incr-stall") == 0) {
        mode = Mode::incrStall;
    } else if (std::strcmp(argv[1], "--incr-crawl") == 0) {
        mode = Mode::incrCrawl;
    } else if (std::strcmp(argv[1], "--incr-die") == 0) {
        mode = Mode::incrDie;
    } else {
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    Owner owner(display, mode, formats);
    for (int i = first; i < argc; ++i)
        if (!owner.own(argv[i]))
            return 3;
    std::printf("ready %lu\n", owner.window());
    std::fflush(stdout);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            owner.handle(event);
        }
        owner.sendDuePieces();
        XFlush(display);
        ::poll(&connection, 1, 50);
    }
}
