// Another program at the clipboard, driven line by line, for the tests of the clipboard on a real
// X server: it asks for selections (over one of its two X connections), sends the messages that
// carry a time of the sender's choosing, and owns a selection that is too large to keep.
// Commands come on stdin, one a line; answers go to stdout, texts percent-encoded UTF-8.
// <selection>: "clipboard" or "primary". <time>: "current" (CurrentTime), "now" (a fresh server
// time), "+<ms>" or "-<ms>" (that far after or before a fresh server time).
//   window
//       "window <id>": a window of its first connection.
//   read <id> <selection> <target> <time> [second]
//       Asks for the selection as <target> (over its second connection with "second"). "asked
//       <id>" once the server has the request; later "<id> got <text>", "<id> refused", "<id>
//       nothing" (the answer named a property that holds nothing), or "<id> noanswer" after ten
//       seconds.
//   multiple <id> <selection> <atoms>|<target>,<target>... <time>
//       A MULTIPLE naming <atoms> atoms that do not exist, in pairs, or the targets given, each
//       with a property of its own. "asked <id>"; later "<id> refused", "<id> converted <pairs
//       whose property holds data>" or "<id> noanswer".
//   send <window> take-focus|xembed <time>
//       A window manager's WM_TAKE_FOCUS, or an embedder's XEMBED message of no known kind, with
//       that time. "sent" once the server has passed it on.
//   own <selection> <MiB>
//       Takes the selection and serves UTF8_STRING as <MiB> MiB of "x", in pieces (INCR).
//       "owned" once it holds the selection.
// First "ready <pid>". Runs until stdin closes or it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "helperlines.h"
#include "selectionreply.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kAnswerLimit = std::chrono::seconds(10);
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Atom ids far above any the server hands out.
constexpr long kNoAtom = 0x1F000000;

using helperlines::percentEncoded;
using helperlines::say;

Atom atom(Display* display, const std::string& name) {
    return XInternAtom(display, name.c_str(), False);
}

struct Connection {
    Display* display = nullptr;
    Window window = None; // receives the answers
};

struct Pending {
    std::string id;
    Display* display;
    Window window;
    Atom selection;
    Atom target;
    Atom property;
    bool multiple;
    Steady::time_point deadline;
};

// An answer in pieces: the next goes once the requestor has deleted the last.
struct Transfer {
    Window requestor;
    Atom property;
    std::size_t left;
};

class Requester {
public:
    Requester() {
        for (Connection* connection : {&m_first, &m_second}) {
            connection->display = XOpenDisplay(nullptr);
            if (!connection->display)
                return;
            connection->window = XCreateSimpleWindow(
                connection->display, DefaultRootWindow(connection->display), 0, 0, 1, 1, 0, 0, 0);
            XSelectInput(connection->display, connection->window, PropertyChangeMask);
        }
        m_clock = XCreateSimpleWindow(m_first.display, DefaultRootWindow(m_first.display), 0, 0, 1,
                                      1, 0, 0, 0);
        XSelectInput(m_first.display, m_clock, PropertyChangeMask);
        XSync(m_first.display, False);
    }
    bool ok() const { return m_first.display && m_second.display; }

    int run() {
        say("ready " + std::to_string(::getpid()));
        std::string buffered;
        for (;;) {
            pollfd fds[] = {{STDIN_FILENO, POLLIN, 0},
                            {ConnectionNumber(m_first.display), POLLIN, 0},
                            {ConnectionNumber(m_second.display), POLLIN, 0}};
            ::poll(fds, 3, 20);
            if (fds[0].revents != 0) {
                char chunk[4096];
                const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0)
                    return 0;
                buffered.append(chunk, static_cast<std::size_t>(got));
                for (auto end = buffered.find('\n'); end != std::string::npos;
                     end = buffered.find('\n')) {
                    command(buffered.substr(0, end));
                    buffered.erase(0, end + 1);
                }
            }
            for (Connection* connection : {&m_first, &m_second}) {
                while (XPending(connection->display) > 0) {
                    XEvent event;
                    XNextEvent(connection->display, &event);
                    handle(connection->display, event);
                }
            }
            expire();
        }
    }

private:
    // A current server time: the time of a change of a property of a window of ours.
    Time serverTime() {
        const Atom property = atom(m_first.display, "TAVREN_TEST_TIME");
        XChangeProperty(m_first.display, m_clock, property, XA_STRING, 8, PropModeAppend, nullptr,
                        0);
        XEvent event;
        XWindowEvent(m_first.display, m_clock, PropertyChangeMask, &event);
        return event.xproperty.time;
    }
    Time timeOf(const std::string& word) {
        if (word == "current")
            return CurrentTime;
        const Time now = serverTime();
        if (word.size() > 1 && (word[0] == '+' || word[0] == '-')) {
            const Time offset = std::stoul(word.substr(1));
            return word[0] == '+' ? now + offset : now - offset;
        }
        return now;
    }
    Atom selectionOf(Display* display, const std::string& name) {
        return name == "primary" ? XA_PRIMARY : atom(display, "CLIPBOARD");
    }

    void command(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "window") {
            say("window " + std::to_string(m_first.window));
        } else if (verb == "read" || verb == "multiple") {
            std::string id, selection, target, time, over;
            words >> id >> selection >> target >> time >> over;
            const Connection& connection = over == "second" ? m_second : m_first;
            if (verb == "read")
                ask(id, connection, selection, target, {}, time);
            else
                ask(id, connection, selection, {}, pairsOf(connection.display, id, target), time);
        } else if (verb == "send") {
            unsigned long window = 0;
            std::string kind, time;
            words >> window >> kind >> time;
            send(window, kind, timeOf(time));
        } else if (verb == "own") {
            std::string selection;
            std::size_t mebibytes = 0;
            words >> selection >> mebibytes;
            own(selection, mebibytes);
        }
    }

    // What a MULTIPLE names: <atoms> atoms that do not exist, or the targets listed, each with
    // a property of its own.
    std::vector<long> pairsOf(Display* display, const std::string& id, const std::string& named) {
        std::vector<long> atoms;
        if (std::all_of(named.begin(), named.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const std::size_t count = std::stoul(named);
            for (std::size_t i = 0; i < count; ++i)
                atoms.push_back(kNoAtom + static_cast<long>(i));
            return atoms;
        }
        std::istringstream targets(named);
        std::string target;
        while (std::getline(targets, target, ',')) {
            atoms.push_back(static_cast<long>(atom(display, target)));
            const std::string property = "TAVREN_TEST_" + id + "_" + std::to_string(atoms.size());
            atoms.push_back(static_cast<long>(atom(display, property)));
        }
        return atoms;
    }

    // A MULTIPLE when `target` is empty, naming `pairs`.
    void ask(const std::string& id, const Connection& connection, const std::string& selection,
             const std::string& target, const std::vector<long>& pairs, const std::string& time) {
        Display* display = connection.display;
        const Atom property = atom(display, "TAVREN_TEST_" + id);
        const Atom asked = target.empty() ? atom(display, "MULTIPLE") : atom(display, target);
        XDeleteProperty(display, connection.window, property);
        if (target.empty())
            XChangeProperty(display, connection.window, property, atom(display, "ATOM_PAIR"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(pairs.data()),
                            static_cast<int>(pairs.size()));
        const Atom selectionAtom = selectionOf(display, selection);
        XConvertSelection(display, selectionAtom, asked, property, connection.window, timeOf(time));
        XSync(display, False);
        m_pending.push_back({id, display, connection.window, selectionAtom, asked, property,
                             target.empty(), Steady::now() + kAnswerLimit});
        say("asked " + id);
    }

    void send(unsigned long window, const std::string& kind, Time time) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.format = 32;
        if (kind == "xembed") {
            event.xclient.message_type = atom(m_first.display, "_XEMBED");
            event.xclient.data.l[0] = static_cast<long>(time);
            event.xclient.data.l[1] = 99; // no message XEMBED defines
        } else {
            event.xclient.message_type = atom(m_first.display, "WM_PROTOCOLS");
            event.xclient.data.l[0] = static_cast<long>(atom(m_first.display, "WM_TAKE_FOCUS"));
            event.xclient.data.l[1] = static_cast<long>(time);
        }
        XSendEvent(m_first.display, window, False, NoEventMask, &event);
        XSync(m_first.display, False);
        say("sent");
    }

    void own(const std::string& selection, std::size_t mebibytes) {
        m_owned = selectionOf(m_first.display, selection);
        m_ownedBytes = mebibytes * kPiece;
        XSetSelectionOwner(m_first.display, m_owned, m_first.window, CurrentTime);
        if (XGetSelectionOwner(m_first.display, m_owned) == m_first.window)
            say("owned");
    }

    void handle(Display* display, const XEvent& event) {
        if (event.type == SelectionNotify) {
            answered(display, event.xselection);
        } else if (event.type == SelectionRequest && display == m_first.display) {
            serve(event.xselectionrequest);
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete &&
                   display == m_first.display) {
            nextPiece(event.xproperty.window, event.xproperty.atom);
        }
    }

    // Answers come in the order asked: a refusal names no property to tell it by.
    void answered(Display* display, const XSelectionEvent& answer) {
        const auto pending =
            std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
                return p.display == display && p.window == answer.requestor &&
                       p.selection == answer.selection && p.target == answer.target;
            });
        if (pending == m_pending.end())
            return;
        const Pending asked = *pending;
        m_pending.erase(pending);
        if (answer.property == None) {
            say(asked.id + " refused");
            return;
        }
        const auto value = take(display, asked.window, asked.property);
        if (!asked.multiple) {
            // An owner may name a property and write nothing into it: nothing was given.
            say(asked.id + (value ? " got " + percentEncoded(value->bytes) : " nothing"));
            return;
        }
        // The pairs come back with None for each target refused; one whose property holds
        // nothing gave nothing either.
        std::size_t converted = 0;
        for (std::size_t i = 1; value && value->format == 32 && i < value->longs.size(); i += 2) {
            const auto property = static_cast<Atom>(value->longs[i]);
            converted += property != None && take(display, asked.window, property) ? 1 : 0;
        }
        say(asked.id + " converted " + std::to_string(converted));
    }

    struct Value {
        int format = 0;
        std::string bytes;
        std::vector<long> longs;
    };
    // A property of `window`, deleted as it is read; nothing when it does not exist.
    static std::optional<Value> take(Display* display, Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success ||
            type == None) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        Value value;
        value.format = format;
        if (format == 32)
            value.longs.assign(reinterpret_cast<const long*>(data),
                               reinterpret_cast<const long*>(data) + count);
        else
            value.bytes.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return value;
    }

    void serve(const XSelectionRequestEvent& request) {
        Display* display = m_first.display;
        const Atom utf8 = atom(display, "UTF8_STRING");
        if (request.selection != m_owned || request.target != utf8) {
            selectionreply::serveText(display, request, std::string(), false);
            return;
        }
        const Atom property = selectionreply::property(request);
        XSelectInput(display, request.requestor, PropertyChangeMask);
        const long size = static_cast<long>(m_ownedBytes);
        XChangeProperty(display, request.requestor, property, atom(display, "INCR"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
        m_transfers.push_back({request.requestor, property, m_ownedBytes});
        selectionreply::send(display, request, property);
        XFlush(display);
    }

    void nextPiece(Window requestor, Atom property) {
        const auto transfer =
            std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
                return t.requestor == requestor && t.property == property;
            });
        if (transfer == m_transfers.end())
            return;
        Display* display = m_first.display;
        const std::size_t piece = std::min(kPiece, transfer->left);
        const std::string bytes(piece, 'x');
        XChangeProperty(display, requestor, property, atom(display, "UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(piece));
        transfer->left -= piece;
        if (piece == 0)
            m_transfers.erase(transfer); // the empty piece ends it
        XFlush(display);
    }

    void expire() {
        const auto now = Steady::now();
        while (!m_pending.empty() && m_pending.front().deadline <= now) {
            say(m_pending.front().id + " noanswer");
            m_pending.pop_front();
        }
    }

    Connection m_first;
    Connection m_second;
    Window m_clock = None; // its property changes tell the server's time
    std::deque<Pending> m_pending;
    Atom m_owned = None;
    std::size_t m_ownedBytes = 0;
    std::vector<Transfer> m_transfers;
};

} // namespace

int main() {
    Requester requester;
    if (!requester.ok())
        return 1;
    return requester.run();
}
