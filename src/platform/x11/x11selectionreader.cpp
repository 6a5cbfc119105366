#include "platform/x11/x11selectionreader.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/x11/x11errortrap.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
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

using Steady = std::chrono::steady_clock;

// Formats one read takes at most, each converted into a property of its own.
constexpr std::size_t kPropertiesPerRead = 32;
// Targets one read looks at at most, and how many of their names one round trip asks for: the
// deadline and a stop are heard between the round trips.
constexpr std::size_t kMaxTargets = 1024;
constexpr std::size_t kNamesPerRoundTrip = 128;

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
    bool latin1 = false;     // STRING: ISO Latin-1, kept as UTF-8
};

// STRING holds ISO Latin-1 text: each byte is the code point of the same number.
std::string utf8FromLatin1(const std::string& latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

bool finished(const Conversion& c) {
    return c.state == Conversion::State::done || c.state == Conversion::State::refused;
}

} // namespace

struct X11SelectionReader::Impl {
    struct Request {
        Selection selection;
        Steady::time_point deadline;
        Finished finished;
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
    // The properties the reads' conversions land in, named "_TAVREN_SELECTION_<set>_<index>"
    // and interned as needed. A read that leaves a transfer open (an answer still to come, the
    // rest of an INCR transfer) moves on to the next set: whatever its owner writes later lands
    // where no later read looks.
    std::vector<Atom> properties;
    unsigned propertySet = 0;
    // The read under way: bytes taken, a transfer left open, and why it cannot be taken whole.
    std::size_t bytes = 0;
    bool leftOpen = false;
    const char* overLimit = nullptr;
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
    bool waitForEvents(Steady::time_point deadline);
    Result readSelection(Atom selection, Steady::time_point deadline);
    std::optional<std::vector<ClipboardItem>> takeSelection(Atom selection,
                                                            Steady::time_point deadline);
    // The first `count` properties of the current set; false when they could not be interned.
    bool reserveProperties(std::size_t count);
    // The targets' names, nothing when one is no atom or the deadline passed first.
    std::optional<std::vector<std::string>> namesOf(const std::vector<Atom>& atoms,
                                                    Steady::time_point deadline);
    // Sends the conversions and waits until each is answered; false when the deadline passed,
    // the reader is stopping or the selection turned out larger than we keep.
    bool convert(Atom selection, std::vector<Conversion>& conversions, Steady::time_point deadline);
    void handle(const XEvent& event, Atom selection, std::vector<Conversion>& conversions);
    // Takes (and deletes) the property of a conversion.
    void take(Conversion& conversion);
    // Gives up a conversion; its owner may still be sending.
    void abandon(Conversion& conversion) {
        if (finished(conversion))
            return;
        leftOpen = true;
        conversion.data.clear();
        conversion.state = Conversion::State::refused;
    }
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
    // Every request of this connection that can fail is judged by its reply (a target that is
    // no atom, say); errors must not reach the process's handler from this thread.
    dropX11Errors(display);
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

void X11SelectionReader::read(Selection selection, double deadlineSeconds, Finished finished) {
    Impl& impl = *m_impl;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(deadlineSeconds));
    if (!impl.thread.joinable()) {
        finished({}); // no display: nothing can be read
        return;
    }
    {
        std::lock_guard lock(impl.mutex);
        impl.queue.push_back({selection, deadline, std::move(finished)});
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
            waitForEvents(Steady::time_point::max());
            drainWake();
            // Answers to a read that gave up are stale.
            while (!serverGone && XPending(display) > 0) {
                XEvent stale;
                XNextEvent(display, &stale);
            }
            continue;
        }
        const Atom selection = request->selection == Selection::primary ? XA_PRIMARY : clipboard;
        auto result = serverGone ? Result{} : readSelection(selection, request->deadline);
        if (stopRequested())
            return;
        request->finished(std::move(result));
    }
}

bool X11SelectionReader::Impl::waitForEvents(Steady::time_point deadline) {
    if (!serverGone && XPending(display) > 0)
        return true;
    int timeout = -1;
    if (deadline != Steady::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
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

SelectionReader::Result X11SelectionReader::Impl::readSelection(Atom selection,
                                                                Steady::time_point deadline) {
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    if (XGetSelectionOwner(display, selection) == None)
        return {std::vector<ClipboardItem>{}};
    bytes = 0;
    leftOpen = false;
    overLimit = nullptr;
    auto items = takeSelection(selection, deadline);
    if (leftOpen) {
        ++propertySet;
        properties.clear();
    }
    // Part of a selection is no copy of it: restored, it would replace the whole with the part,
    // or with nothing.
    if (overLimit) {
        DiagnosticLog::app().notice(concat("selection not read whole reason=", overLimit));
        return {std::nullopt, std::string_view(overLimit) == "tooLarge"
                                  ? ClipboardUnreadable::tooLarge
                                  : ClipboardUnreadable::tooManyFormats};
    }
    return {std::move(items)};
}

bool X11SelectionReader::Impl::reserveProperties(std::size_t count) {
    if (properties.size() >= count)
        return true;
    std::vector<std::string> names;
    for (std::size_t i = properties.size(); i < count; ++i)
        names.push_back(concat("_TAVREN_SELECTION_", propertySet, "_", i));
    std::vector<char*> pointers;
    for (auto& name : names)
        pointers.push_back(name.data());
    std::vector<Atom> atoms(names.size(), None);
    if (!XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), False,
                      atoms.data()))
        return false;
    properties.insert(properties.end(), atoms.begin(), atoms.end());
    return true;
}

std::optional<std::vector<std::string>>
X11SelectionReader::Impl::namesOf(const std::vector<Atom>& atoms, Steady::time_point deadline) {
    std::vector<std::string> types;
    for (std::size_t first = 0; first < atoms.size(); first += kNamesPerRoundTrip) {
        if (Steady::now() >= deadline || stopRequested())
            return std::nullopt;
        const std::size_t count = std::min(kNamesPerRoundTrip, atoms.size() - first);
        std::vector<Atom> batch(atoms.begin() + static_cast<std::ptrdiff_t>(first),
                                atoms.begin() + static_cast<std::ptrdiff_t>(first + count));
        std::vector<char*> names(count, nullptr);
        const Status status =
            XGetAtomNames(display, batch.data(), static_cast<int>(count), names.data());
        for (char* name : names) {
            types.emplace_back(name ? name : "");
            if (name)
                XFree(name);
        }
        // After a failure Xlib may have put names in the wrong places.
        if (!status)
            return std::nullopt;
    }
    return types;
}

std::optional<std::vector<ClipboardItem>>
X11SelectionReader::Impl::takeSelection(Atom selection, Steady::time_point deadline) {
    if (!reserveProperties(1))
        return std::nullopt;
    std::vector<Conversion> asked(1);
    asked[0].target = targets;
    asked[0].property = properties[0];
    if (!convert(selection, asked, deadline))
        return std::nullopt;

    std::vector<Atom> offered = asked[0].atoms;
    // An owner that names no targets is asked for plain text all the same.
    if (asked[0].state == Conversion::State::refused || offered.empty())
        offered = {utf8};
    const auto names = namesOf(offered, deadline);
    if (!names)
        return std::nullopt;
    const std::vector<std::string>& types = *names;
    const auto offers = [&](std::string_view type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    const bool hasUtf8 = offers("UTF8_STRING");
    const bool hasPng = offers("image/png");
    // An older program's only text may be STRING: kept, or the restore would lose that text.
    const bool onlyLatin1 = !hasUtf8 && !offers("text/plain") && offers("STRING");

    std::vector<Conversion> conversions;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        std::string type = types[i];
        const bool latin1 = onlyLatin1 && type == "STRING";
        if (!latin1 &&
            (type.empty() || std::any_of(std::begin(kSkippedTargets), std::end(kSkippedTargets),
                                         [&](const char* skipped) { return type == skipped; })))
            continue;
        if (type == "UTF8_STRING" || latin1) {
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
        if (conversions.size() == kPropertiesPerRead) {
            overLimit = "tooManyFormats";
            return std::nullopt;
        }
        Conversion conversion;
        conversion.target = offered[i];
        conversion.type = std::move(type);
        conversion.latin1 = latin1;
        conversions.push_back(std::move(conversion));
    }
    if (!reserveProperties(conversions.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < conversions.size(); ++i)
        conversions[i].property = properties[i];
    if (!convert(selection, conversions, deadline))
        return std::nullopt;

    ClipboardItem item;
    for (auto& conversion : conversions) {
        if (conversion.state != Conversion::State::done || conversion.data.empty())
            continue;
        if (conversion.latin1)
            conversion.data = utf8FromLatin1(conversion.data);
        item.entries.push_back({std::move(conversion.type), std::move(conversion.data)});
    }
    if (item.entries.empty())
        return std::vector<ClipboardItem>{};
    return std::vector<ClipboardItem>{std::move(item)};
}

bool X11SelectionReader::Impl::convert(Atom selection, std::vector<Conversion>& conversions,
                                       Steady::time_point deadline) {
    for (const auto& conversion : conversions) {
        XDeleteProperty(display, window, conversion.property);
        XConvertSelection(display, selection, conversion.target, conversion.property, window,
                          CurrentTime);
    }
    XFlush(display);
    const auto giveUp = [&] {
        for (auto& conversion : conversions)
            abandon(conversion);
        return false;
    };
    for (;;) {
        while (!serverGone && !overLimit && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event, selection, conversions);
        }
        if (overLimit)
            return giveUp();
        if (std::all_of(conversions.begin(), conversions.end(), finished))
            return true;
        if (!waitForEvents(deadline))
            return giveUp();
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
    const bool targetList = conversion.target == targets;
    const long longest = static_cast<long>(targetList ? kMaxTargets : kMaxBytes / 4);
    if (XGetWindowProperty(display, window, conversion.property, 0, longest, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success) {
        abandon(conversion);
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
    const bool incremental = conversion.state == Conversion::State::incremental;
    if (after > 0) {
        // More than we keep: the selection cannot be taken whole.
        XDeleteProperty(display, window, conversion.property);
        XFlush(display);
        overLimit = targetList ? "tooManyTargets" : "tooLarge";
        if (incremental)
            abandon(conversion);
        else
            conversion.state = Conversion::State::refused;
        release();
        return;
    }
    if (targetList) {
        if (format == 32 && data) {
            const auto* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                conversion.atoms.push_back(static_cast<Atom>(atoms[i]));
        }
        // A list sent in pieces is taken from its first piece; the owner may send more.
        leftOpen = leftOpen || incremental;
        conversion.state = Conversion::State::done;
        release();
        return;
    }
    if (format != 8) {
        // Numbers and atoms are no data a toolkit can give back.
        if (incremental)
            abandon(conversion);
        else
            conversion.state = Conversion::State::refused;
        release();
        return;
    }
    if (incremental && count == 0) {
        conversion.state = Conversion::State::done; // the empty piece ends the transfer
        release();
        return;
    }
    if (bytes + count > kMaxBytes) {
        overLimit = "tooLarge";
        abandon(conversion);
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
