#include "platform/x11/x11selectionreader.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavren {
namespace {

using Clock = std::chrono::steady_clock;

// Properties a read's conversions land in, one per target; two sets, used by turns, so that a
// late answer to a read that gave up cannot pass for an answer to the next one.
constexpr int kPropertiesPerRead = 32;

// Targets that say something about the selection rather than hold it, and the legacy text
// encodings a toolkit makes from plain text again.
constexpr const char* kSkippedTargets[] = {
    "TARGETS",
    "MULTIPLE",
    "TIMESTAMP",
    "SAVE_TARGETS",
    "DELETE",
    "INSERT_SELECTION",
    "INSERT_PROPERTY",
    "STRING",
    "TEXT",
    "COMPOUND_TEXT",
    "application/x-qt-image",
};

struct Conversion {
    enum class State { waiting, incremental, done, refused };
    Atom target = None;
    Atom property = None;
    std::string type; // the MIME type it is kept as
    State state = State::waiting;
    std::string data;
    std::vector<Atom> atoms; // a TARGETS answer
};

bool finished(const Conversion& c) {
    return c.state == Conversion::State::done || c.state == Conversion::State::refused;
}

} // namespace

struct X11SelectionReader::Impl {
    struct Request {
        Selection selection;
        Clock::time_point deadline;
        Done done;
    };

    std::mutex mutex;
    std::deque<Request> queue;
    bool stopping = false;
    int wake[2] = {-1, -1};
    std::thread thread;

    // The worker's own.
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None;
    Atom targets = None;
    Atom incr = None;
    Atom utf8 = None;
    std::vector<Atom> properties;
    unsigned reads = 0;
    std::size_t bytes = 0;
    // Once the X server is gone the connection is never touched again: Xlib would end the
    // process from this thread, behind the main thread's own orderly way out.
    bool serverGone = false;

    void run();
    bool stopRequested() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    void drainWake() {
        char buffer[64];
        while (::read(wake[0], buffer, sizeof buffer) > 0) {
        }
    }
    // Waits for the X connection or a wake-up until `deadline`; false once it has passed or the
    // reader is stopping.
    bool waitForEvents(Clock::time_point deadline);
    std::optional<std::vector<ClipboardItem>> readSelection(Atom selection,
                                                            Clock::time_point deadline);
    // Sends the conversions and waits until each is answered; false when the deadline passed
    // or the reader is stopping first.
    bool convert(Atom selection, std::vector<Conversion>& conversions, Clock::time_point deadline);
    void handle(const XEvent& event, Atom selection, std::vector<Conversion>& conversions);
    // Takes (and deletes) the property of a conversion; false when it is none we can keep.
    void take(Conversion& conversion);
};

X11SelectionReader::X11SelectionReader(const char* displayName) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    if (::pipe2(impl.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return;
    impl.display = display;
    // An unmapped window of our own receives the answers; its property changes carry the
    // pieces of a large answer.
    impl.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, impl.window, PropertyChangeMask);
    impl.clipboard = XInternAtom(display, "CLIPBOARD", False);
    impl.targets = XInternAtom(display, "TARGETS", False);
    impl.incr = XInternAtom(display, "INCR", False);
    impl.utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::vector<std::string> names;
    for (int i = 0; i < 2 * kPropertiesPerRead; ++i)
        names.push_back("_TAVREN_SELECTION_" + std::to_string(i));
    std::vector<char*> pointers;
    for (auto& name : names)
        pointers.push_back(name.data());
    impl.properties.resize(names.size());
    XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), False,
                 impl.properties.data());
    XFlush(display);
    // From here on only the worker uses the connection.
    impl.thread = std::thread([&impl] { impl.run(); });
}

X11SelectionReader::~X11SelectionReader() {
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    if (impl.wake[1] >= 0)
        (void)::write(impl.wake[1], "x", 1);
    if (impl.thread.joinable())
        impl.thread.join();
    if (impl.display && !impl.serverGone) {
        XDestroyWindow(impl.display, impl.window);
        XCloseDisplay(impl.display);
    }
    for (int fd : impl.wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void X11SelectionReader::read(Selection selection, double deadlineSeconds, Done done) {
    Impl& impl = *m_impl;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(deadlineSeconds));
    if (!impl.thread.joinable()) {
        done(std::nullopt); // no display: nothing can be read
        return;
    }
    {
        std::lock_guard lock(impl.mutex);
        impl.queue.push_back({selection, deadline, std::move(done)});
    }
    (void)::write(impl.wake[1], "x", 1);
}

void X11SelectionReader::Impl::run() {
    for (;;) {
        std::optional<Request> request;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            if (!queue.empty()) {
                request = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (!request) {
            waitForEvents(Clock::time_point::max());
            drainWake();
            // Answers to a read that gave up are stale.
            while (!serverGone && XPending(display) > 0) {
                XEvent stale;
                XNextEvent(display, &stale);
            }
            continue;
        }
        const Atom selection = request->selection == Selection::primary ? XA_PRIMARY : clipboard;
        auto items = serverGone ? std::nullopt : readSelection(selection, request->deadline);
        if (stopRequested())
            return;
        request->done(std::move(items));
    }
}

bool X11SelectionReader::Impl::waitForEvents(Clock::time_point deadline) {
    if (!serverGone && XPending(display) > 0)
        return true;
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    pollfd fds[] = {{serverGone ? -1 : ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
    ::poll(fds, 2, timeout);
    if (fds[0].revents != 0) {
        char byte = 0;
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 ||
            ::recv(fds[0].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            serverGone = true;
    }
    if (stopRequested() || serverGone)
        return false;
    return true;
}

std::optional<std::vector<ClipboardItem>>
X11SelectionReader::Impl::readSelection(Atom selection, Clock::time_point deadline) {
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    if (XGetSelectionOwner(display, selection) == None)
        return std::vector<ClipboardItem>{};
    const Atom* pool = properties.data() + (reads++ % 2) * kPropertiesPerRead;
    bytes = 0;

    std::vector<Conversion> asked(1);
    asked[0].target = targets;
    asked[0].property = pool[0];
    if (!convert(selection, asked, deadline))
        return std::nullopt;

    std::vector<Atom> offered = asked[0].atoms;
    // An owner that names no targets is asked for plain text all the same.
    if (asked[0].state == Conversion::State::refused || offered.empty())
        offered = {utf8};
    std::vector<char*> names(offered.size(), nullptr);
    if (!XGetAtomNames(display, offered.data(), static_cast<int>(offered.size()), names.data()))
        return std::nullopt;
    std::vector<std::string> types;
    for (char* name : names) {
        types.emplace_back(name ? name : "");
        if (name)
            XFree(name);
    }
    const auto offers = [&](std::string_view type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    const bool hasUtf8 = offers("UTF8_STRING");
    const bool hasPng = offers("image/png");

    std::vector<Conversion> conversions;
    for (std::size_t i = 0; i < offered.size() && conversions.size() < kPropertiesPerRead; ++i) {
        std::string type = types[i];
        if (type.empty() || std::any_of(std::begin(kSkippedTargets), std::end(kSkippedTargets),
                                        [&](const char* skipped) { return type == skipped; }))
            continue;
        if (type == "UTF8_STRING") {
            type = "text/plain";
        } else if (type.find('/') == std::string::npos) {
            continue; // no MIME type: nothing a toolkit offers again from it
        } else if (type == "text/plain" && hasUtf8) {
            continue; // of unknown encoding; UTF8_STRING says the same
        } else if (hasPng && type.rfind("image/", 0) == 0 && type != "image/png") {
            continue; // a toolkit offers every image format again from the PNG
        }
        if (std::any_of(conversions.begin(), conversions.end(),
                        [&](const Conversion& c) { return c.type == type; }))
            continue;
        Conversion conversion;
        conversion.target = offered[i];
        conversion.property = pool[conversions.size()];
        conversion.type = std::move(type);
        conversions.push_back(std::move(conversion));
    }
    if (!convert(selection, conversions, deadline))
        return std::nullopt;

    ClipboardItem item;
    for (auto& conversion : conversions) {
        if (conversion.state == Conversion::State::done && !conversion.data.empty())
            item.entries.push_back({std::move(conversion.type), std::move(conversion.data)});
    }
    if (item.entries.empty())
        return std::vector<ClipboardItem>{};
    return std::vector<ClipboardItem>{std::move(item)};
}

bool X11SelectionReader::Impl::convert(Atom selection, std::vector<Conversion>& conversions,
                                       Clock::time_point deadline) {
    for (const auto& conversion : conversions) {
        XDeleteProperty(display, window, conversion.property);
        XConvertSelection(display, selection, conversion.target, conversion.property, window,
                          CurrentTime);
    }
    XFlush(display);
    for (;;) {
        while (!serverGone && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event, selection, conversions);
        }
        if (std::all_of(conversions.begin(), conversions.end(), finished))
            return true;
        if (!waitForEvents(deadline))
            return false;
        drainWake();
    }
}

void X11SelectionReader::Impl::handle(const XEvent& event, Atom selection,
                                      std::vector<Conversion>& conversions) {
    if (event.type == SelectionNotify) {
        const XSelectionEvent& answer = event.xselection;
        if (answer.requestor != window || answer.selection != selection)
            return;
        for (auto& conversion : conversions) {
            if (conversion.state != Conversion::State::waiting ||
                conversion.target != answer.target)
                continue;
            // A reply naming another property answers an earlier read that gave up.
            if (answer.property != None && answer.property != conversion.property)
                return;
            if (answer.property == None)
                conversion.state = Conversion::State::refused;
            else
                take(conversion);
            return;
        }
        return;
    }
    if (event.type == PropertyNotify && event.xproperty.window == window &&
        event.xproperty.state == PropertyNewValue) {
        for (auto& conversion : conversions) {
            if (conversion.state == Conversion::State::incremental &&
                conversion.property == event.xproperty.atom) {
                take(conversion);
                return;
            }
        }
    }
}

void X11SelectionReader::Impl::take(Conversion& conversion) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Deleting the property as it is read asks an incremental owner for the next piece.
    const long longest = static_cast<long>(kMaxBytes / 4);
    if (XGetWindowProperty(display, window, conversion.property, 0, longest, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success) {
        conversion.state = Conversion::State::refused;
        return;
    }
    const auto release = [&] {
        if (data)
            XFree(data);
    };
    if (conversion.state == Conversion::State::waiting && type == incr) {
        // The owner sends the data in pieces, each as a new value of the property.
        conversion.state = Conversion::State::incremental;
        release();
        XFlush(display);
        return;
    }
    if (after > 0) {
        // Larger than we keep: left out, and the owner is not asked for more.
        XDeleteProperty(display, window, conversion.property);
        XFlush(display);
        conversion.data.clear();
        conversion.state = Conversion::State::refused;
        release();
        return;
    }
    if (conversion.target == targets) {
        if (format == 32 && data) {
            const auto* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                conversion.atoms.push_back(static_cast<Atom>(atoms[i]));
        }
        conversion.state = Conversion::State::done;
        release();
        return;
    }
    if (format != 8) {
        // Numbers and atoms are no data a toolkit can give back.
        conversion.state = Conversion::State::refused;
        release();
        return;
    }
    const bool incremental = conversion.state == Conversion::State::incremental;
    if (incremental && count == 0) {
        conversion.state = Conversion::State::done; // the empty piece ends the transfer
        release();
        return;
    }
    if (bytes + count > kMaxBytes) {
        conversion.data.clear();
        conversion.state = Conversion::State::refused;
        release();
        return;
    }
    bytes += count;
    conversion.data.append(reinterpret_cast<const char*>(data), count);
    if (!incremental)
        conversion.state = Conversion::State::done;
    release();
    XFlush(display); // the deletion asks for the next piece
}

} // namespace tavren
