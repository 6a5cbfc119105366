#include "platform/atspi/atspiselectedtextsource.h"

#include "core/diagnosticlog.h"
#include "core/error.h"
#include "core/serialexecutor.h"
#include "core/text.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace tavren {
namespace {

// Per-call D-Bus timeout of the worker, in milliseconds.
constexpr int kCallTimeoutMs = 300;
// The same for a reading of the insertion point, within its deadline: a busy program (a loaded
// machine) may take longer than kCallTimeoutMs for one call, and whether its field hides its
// text is worth the wait.
constexpr int kContextCallTimeoutMs = 1000;

const QString kConnectionName = QStringLiteral("tavren-atspi-reader");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kSelection = QStringLiteral("org.a11y.atspi.Selection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Bit numbers of the AT-SPI state set.
constexpr int kStateActive = 1;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
// The role of a password field.
constexpr unsigned kRolePasswordText = 40;

// Whether a text is made only of the characters toolkits draw in place of hidden text.
bool isMask(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        if (c != QChar(0x2022) && c != QChar(0x25CF))
            return false;
    }
    return true;
}

Error unavailable(const char* why) {
    return Error::make("SelectedTextSourceError", InsertionContextSource::kUnavailable, why);
}

// The bus or the application did not answer: what it would have told is unknown.
Error noAnswer(const char* why) {
    return Error::make("SelectedTextSourceError", InsertionContextSource::kNoAnswer, why);
}

// Whether a failed call's error says that no answer came, rather than that the callee answered
// with an error (no such object, no such interface).
bool isNoAnswer(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.TimedOut") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

// One accessible element: the unique bus name of its application and its object path.
struct ObjectRef {
    QString service;
    QString path;

    bool isNull() const { return service.isEmpty() || path.isEmpty() || path == kNullPath; }
    bool operator==(const ObjectRef&) const = default;
};

std::optional<ObjectRef> readRef(const QDBusArgument& argument) {
    ObjectRef ref;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> ref.service >> path;
    argument.endStructure();
    ref.path = path.path();
    if (ref.isNull())
        return std::nullopt;
    return ref;
}

using SteadyClock = std::chrono::steady_clock;

// One read: the bus connection, the element budget and the deadline the caller has left.
class Walk {
public:
    Walk(QDBusConnection bus, SteadyClock::time_point deadline, int callTimeoutMs = kCallTimeoutMs)
        : m_bus(std::move(bus)), m_deadline(deadline), m_callTimeoutMs(callTimeoutMs) {}

    bool expired() { return pastDeadline() || m_budget <= 0; }

    // Whether a call of this walk went unanswered (timed out, or was never made because the
    // deadline had passed): what the walk did not find may then be there all the same.
    bool unanswered() const { return m_unanswered; }

    // A method's reply arguments; nothing on an error, a timeout or a spent deadline.
    std::optional<QList<QVariant>> call(const ObjectRef& object, const QString& interface,
                                        const QString& method, const QList<QVariant>& args = {}) {
        if (pastDeadline())
            return std::nullopt;
        auto message =
            QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        message.setArguments(args);
        return replyArguments(m_bus.call(message, QDBus::Block, callTimeout()));
    }

    std::optional<QVariant> property(const ObjectRef& object, const QString& interface,
                                     const QString& name) {
        auto reply = call(object, kProperties, QStringLiteral("Get"), {interface, name});
        if (!reply || reply->isEmpty())
            return std::nullopt;
        return qvariant_cast<QDBusVariant>(reply->at(0)).variant();
    }

    int intProperty(const ObjectRef& object, const QString& interface, const QString& name) {
        auto value = property(object, interface, name);
        bool ok = false;
        const int number = value ? value->toInt(&ok) : 0;
        return ok ? std::max(number, 0) : 0;
    }

    std::optional<ObjectRef> refCall(const ObjectRef& object, const QString& interface,
                                     const QString& method, const QList<QVariant>& args) {
        auto reply = call(object, interface, method, args);
        if (!reply || reply->isEmpty() || !reply->at(0).canConvert<QDBusArgument>())
            return std::nullopt;
        return readRef(qvariant_cast<QDBusArgument>(reply->at(0)));
    }

    std::vector<ObjectRef> children(const ObjectRef& object) {
        std::vector<ObjectRef> out;
        auto reply = call(object, kAccessible, QStringLiteral("GetChildren"));
        if (!reply || reply->isEmpty() || !reply->at(0).canConvert<QDBusArgument>())
            return out;
        const auto argument = qvariant_cast<QDBusArgument>(reply->at(0));
        argument.beginArray();
        while (!argument.atEnd()) {
            if (auto ref = readRef(argument))
                out.push_back(std::move(*ref));
        }
        argument.endArray();
        return out;
    }

    int childCount(const ObjectRef& object) {
        return intProperty(object, kAccessible, QStringLiteral("ChildCount"));
    }

    std::optional<ObjectRef> childAt(const ObjectRef& object, int index) {
        return refCall(object, kAccessible, QStringLiteral("GetChildAtIndex"), {index});
    }

    bool hasState(const ObjectRef& object, int state) {
        auto reply = call(object, kAccessible, QStringLiteral("GetState"));
        if (!reply || reply->isEmpty())
            return false;
        QList<uint> words;
        const QVariant& value = reply->at(0);
        if (value.canConvert<QDBusArgument>()) {
            const auto argument = qvariant_cast<QDBusArgument>(value);
            argument >> words;
        } else {
            words = qvariant_cast<QList<uint>>(value);
        }
        const int word = state / 32;
        return word < words.size() && ((words[word] >> (state % 32)) & 1U) != 0;
    }

    QStringList interfaces(const ObjectRef& object) {
        auto reply = call(object, kAccessible, QStringLiteral("GetInterfaces"));
        if (!reply || reply->isEmpty())
            return {};
        return reply->at(0).toStringList();
    }

    std::optional<std::int64_t> processId(const QString& service) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message.setArguments({service});
        auto reply = replyArguments(m_bus.call(message, QDBus::Block, callTimeout()));
        if (!reply || reply->isEmpty())
            return std::nullopt;
        return static_cast<std::int64_t>(reply->at(0).toUInt());
    }

    // Depth-first search for the focused element below `root`, visiting only shown elements.
    std::optional<ObjectRef> findFocused(const ObjectRef& root) {
        if (--m_budget < 0 || pastDeadline())
            return std::nullopt;
        if (hasState(root, kStateFocused))
            return root;
        const int count = childCount(root);
        for (int i = 0; i < count && !expired(); ++i) {
            auto child = childAt(root, i);
            if (!child || !hasState(*child, kStateShowing))
                continue;
            if (auto found = findFocused(*child))
                return found;
        }
        return std::nullopt;
    }

    // The focused element inside an active window of the applications of process `pid`.
    std::optional<ObjectRef> findFocusedInApps(std::int64_t pid) {
        const ObjectRef desktop{kRegistry, kRootPath};
        for (const auto& app : children(desktop)) {
            if (expired())
                break;
            if (processId(app.service) != pid)
                continue;
            // Only the active window holds the keyboard focus.
            const int windows = childCount(app);
            for (int w = 0; w < windows && !expired(); ++w) {
                auto window = childAt(app, w);
                if (!window || !hasState(*window, kStateActive))
                    continue;
                if (auto found = findFocused(*window))
                    return found;
            }
        }
        return std::nullopt;
    }

    SelectionCandidate readCandidate(const ObjectRef& object) {
        SelectionCandidate candidate;
        if (!interfaces(object).contains(kText))
            return candidate;
        auto count = call(object, kText, QStringLiteral("GetNSelections"));
        const int selections = count && !count->isEmpty() ? count->at(0).toInt() : 0;
        for (int i = 0; i < selections && i < 64; ++i) {
            auto range = call(object, kText, QStringLiteral("GetSelection"), {i});
            if (!range || range->size() < 2)
                continue;
            const int start = range->at(0).toInt();
            const int end = range->at(1).toInt();
            if (end <= start)
                continue;
            candidate.hasNonEmptySelectionRange = true;
            auto text = call(object, kText, QStringLiteral("GetText"), {start, end});
            if (text && !text->isEmpty())
                candidate.selectedTexts.push_back(text->at(0).toString().toStdString());
        }
        return candidate;
    }

    // Whether the element's role is that of a password field.
    bool isPasswordField(const ObjectRef& object) {
        auto reply = call(object, kAccessible, QStringLiteral("GetRole"));
        return reply && !reply->isEmpty() && reply->at(0).toUInt() == kRolePasswordText;
    }

    // Up to `count` characters on each side of the selection, else of the caret.
    std::optional<InsertionContext> insertionContext(const ObjectRef& object, int count) {
        if (!interfaces(object).contains(kText))
            return std::nullopt;
        // Decided before any text is asked for: a password is never read.
        if (isPasswordField(object))
            return InsertionContext{{}, {}, true};
        int start = -1;
        int end = -1;
        auto selections = call(object, kText, QStringLiteral("GetNSelections"));
        if (selections && !selections->isEmpty() && selections->at(0).toInt() > 0) {
            auto range = call(object, kText, QStringLiteral("GetSelection"), {0});
            if (range && range->size() >= 2) {
                start = std::min(range->at(0).toInt(), range->at(1).toInt());
                end = std::max(range->at(0).toInt(), range->at(1).toInt());
            }
        }
        if (start < 0) {
            auto caret = property(object, kText, QStringLiteral("CaretOffset"));
            bool ok = false;
            start = caret ? caret->toInt(&ok) : -1;
            if (!ok)
                start = -1;
            end = start;
        }
        if (start < 0)
            return std::nullopt; // no caret: nothing says where the text would go
        const int length = intProperty(object, kText, QStringLiteral("CharacterCount"));
        InsertionContext context;
        if (start > 0) {
            auto text =
                call(object, kText, QStringLiteral("GetText"), {std::max(start - count, 0), start});
            if (!text || text->isEmpty())
                return std::nullopt;
            context.before = text->at(0).toString().toStdString();
        }
        if (end < length) {
            auto text = call(object, kText, QStringLiteral("GetText"),
                             {end, std::min(end + count, length)});
            if (!text || text->isEmpty())
                return std::nullopt;
            context.after = text->at(0).toString().toStdString();
        }
        // A field that hides its text without the role shows the mask only.
        if (isMask(context.before + context.after))
            return InsertionContext{{}, {}, true};
        return context;
    }

    // The focused element, its selected children, then its children; no element twice.
    std::vector<ObjectRef> collectCandidates(const ObjectRef& focused) {
        std::vector<ObjectRef> out;
        auto add = [&out](std::optional<ObjectRef> ref) {
            if (!ref || out.size() >= FocusedSelection::kMaxCandidates)
                return;
            for (const auto& existing : out) {
                if (existing == *ref)
                    return;
            }
            out.push_back(std::move(*ref));
        };
        add(focused);
        if (interfaces(focused).contains(kSelection)) {
            const int count = intProperty(focused, kSelection, QStringLiteral("NSelectedChildren"));
            for (int i = 0; i < count && out.size() < FocusedSelection::kMaxCandidates; ++i)
                add(refCall(focused, kSelection, QStringLiteral("GetSelectedChild"), {i}));
        }
        const int count = childCount(focused);
        for (int i = 0; i < count && out.size() < FocusedSelection::kMaxCandidates; ++i)
            add(childAt(focused, i));
        return out;
    }

private:
    // No call outlasts the walk's deadline by much.
    int callTimeout() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - SteadyClock::now())
                .count();
        return static_cast<int>(std::clamp<long long>(left, 1, m_callTimeoutMs));
    }

    bool pastDeadline() {
        if (SteadyClock::now() < m_deadline)
            return false;
        m_unanswered = true;
        return true;
    }

    std::optional<QList<QVariant>> replyArguments(const QDBusMessage& reply) {
        if (isNoAnswer(reply))
            m_unanswered = true;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply.arguments();
    }

    QDBusConnection m_bus;
    SteadyClock::time_point m_deadline;
    int m_callTimeoutMs;
    int m_budget = AtspiSelectedTextSource::kMaxVisitedElements;
    bool m_unanswered = false;
};

// The accessibility bus's address: the environment's, else the session bus's a11y launcher
// (which the first call may have to start). Empty when there is none; an error when the
// launcher did not answer in time.
Result<QString> accessibilityBusAddress() {
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 1000);
    if (isNoAnswer(reply))
        return noAnswer("The accessibility bus launcher did not answer");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().at(0).toString();
}

// One worker thread makes every blocking call, for all sources of the process.
struct AtspiReader {
    SerialExecutor worker{"app.tavren.atspi"};

    // Worker only: the private connection to the accessibility bus, made again when it dropped.
    // "unavailable" when there is no bus, "noAnswer" when its launcher did not tell in time.
    Result<QDBusConnection> connection() {
        {
            QDBusConnection existing(kConnectionName);
            if (existing.isConnected())
                return existing;
        }
        QDBusConnection::disconnectFromBus(kConnectionName);
        auto address = accessibilityBusAddress();
        if (!address.ok())
            return address.error();
        if (address->isEmpty())
            return unavailable("No accessibility bus");
        QDBusConnection bus = QDBusConnection::connectToBus(*address, kConnectionName);
        if (!bus.isConnected())
            return unavailable("No accessibility bus");
        return bus;
    }

    Result<FocusedSelection> read(std::optional<std::int64_t> targetPid,
                                  SteadyClock::time_point deadline) {
        // Reading any other application's selection would hand it text the user never chose.
        if (!targetPid)
            return unavailable("No target application");
        auto bus = connection();
        if (!bus.ok())
            return unavailable("No accessibility bus");
        Walk walk(*bus, deadline);
        auto focused = walk.findFocusedInApps(*targetPid);
        if (!focused)
            return unavailable("No focused element");
        FocusedSelection selection;
        for (const auto& candidate : walk.collectCandidates(*focused))
            selection.candidates.push_back(walk.readCandidate(candidate));
        return selection;
    }
};

// Only a walk whose every call was answered tells what the field is: an element that did not
// answer may be the focused one, or a password field.
Result<InsertionContext> readContext(AtspiReader& reader, std::int64_t targetPid, int count,
                                     SteadyClock::time_point deadline) {
    auto bus = reader.connection();
    if (!bus.ok())
        return bus.error();
    Walk walk(*bus, deadline, kContextCallTimeoutMs);
    auto focused = walk.findFocusedInApps(targetPid);
    auto context = focused ? walk.insertionContext(*focused, count) : std::nullopt;
    if (walk.unanswered())
        return noAnswer("The focused application did not answer in time");
    if (!focused)
        return unavailable("No focused element");
    if (!context)
        return unavailable("The focused element has no text or caret");
    return std::move(*context);
}

const Logger& accessibilityLog() {
    static const Logger logger("Diagnostics.Accessibility");
    return logger;
}

AtspiReader& atspiReader() {
    // The log its jobs write to is made first, so that it outlives the worker at the end.
    accessibilityLog();
    static AtspiReader reader;
    return reader;
}

} // namespace

// The worker is the process's and outlives every source, so a read may end after its source
// is gone, and the caller's queue with it (the queue is destroyed right after the source at
// quit). Answers are posted under the mutex and only while the source lives.
struct AtspiSelectedTextSource::Impl {
    explicit Impl(Scheduler& queue) : mainQueue(queue) {}
    Scheduler& mainQueue;
    std::mutex mutex;
    bool alive = true;
};

AtspiSelectedTextSource::AtspiSelectedTextSource(Scheduler& mainQueue)
    : m_impl(std::make_shared<Impl>(mainQueue)) {}

AtspiSelectedTextSource::~AtspiSelectedTextSource() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->alive = false;
}

namespace {

// Runs `read` on the worker and completes on the main queue with its answer, or with
// `timeoutError` at the timeout, whichever comes first; the other finds it done.
template <typename Value>
void readOnWorker(const std::shared_ptr<AtspiSelectedTextSource::Impl>& impl, double timeoutSeconds,
                  Error timeoutError, std::function<void(Result<Value>)> completion,
                  std::function<Result<Value>(SteadyClock::time_point deadline)> read) {
    struct Pending {
        std::mutex mutex;
        std::function<void(Result<Value>)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    auto complete = [pending](Result<Value> result) {
        std::function<void(Result<Value>)> done;
        {
            std::lock_guard lock(pending->mutex);
            done = std::move(pending->completion);
            pending->completion = nullptr;
        }
        if (done)
            done(std::move(result));
    };
    impl->mainQueue.postAfter(timeoutSeconds, [complete, timeoutError = std::move(timeoutError)] {
        complete(timeoutError);
    });
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    atspiReader().worker.post([deadline, complete, impl, read = std::move(read)] {
        auto result = std::make_shared<Result<Value>>(read(deadline));
        std::lock_guard lock(impl->mutex);
        if (impl->alive)
            impl->mainQueue.post([complete, result] { complete(std::move(*result)); });
    });
}

} // namespace

void AtspiSelectedTextSource::warmUp() {
    const Logger& log = accessibilityLog();
    atspiReader().worker.post([&log] {
        const auto started = SteadyClock::now();
        auto bus = atspiReader().connection();
        // The registry answers the first call of every walk: asked once now, it is up by then.
        if (bus.ok())
            Walk(*bus, started + std::chrono::seconds(2)).children(ObjectRef{kRegistry, kRootPath});
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        log.info(concat("accessibility connection warmed connected=", bus.ok(),
                        " durationMs=", static_cast<long long>(elapsed.count())));
    });
}

void AtspiSelectedTextSource::readFocusedSelection(std::optional<std::int64_t> targetPid,
                                                   double timeoutSeconds,
                                                   SelectedTextSource::Completion completion) {
    readOnWorker<FocusedSelection>(
        m_impl, timeoutSeconds, unavailable("The focused application did not answer in time"),
        std::move(completion), [targetPid](SteadyClock::time_point deadline) {
            return atspiReader().read(targetPid, deadline);
        });
}

void AtspiSelectedTextSource::readInsertionContext(std::int64_t targetPid, int maxCharacters,
                                                   double timeoutSeconds,
                                                   InsertionContextSource::Completion completion) {
    readOnWorker<InsertionContext>(
        m_impl, timeoutSeconds, noAnswer("The focused application did not answer in time"),
        std::move(completion), [targetPid, maxCharacters](SteadyClock::time_point deadline) {
            return readContext(atspiReader(), targetPid, maxCharacters, deadline);
        });
}

} // namespace tavren
