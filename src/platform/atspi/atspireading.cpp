#include "platform/atspi/atspireading.h"

#include "platform/atspi/atspifocusrecord.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/atspi/atspitextchanges.h"

#include "core/diagnosticlog.h"
#include "core/error.h"
#include "core/text.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace tavren::atspi {
namespace {

std::atomic<bool> g_abandoned{false};

// Per-call D-Bus timeout of the worker, in milliseconds.
constexpr int kCallTimeoutMs = 300;
// The same for a reading of the insertion point, within its deadline: a busy program (a loaded
// machine) may take longer than kCallTimeoutMs for one call, and whether its field hides its
// text is worth the wait.
constexpr int kContextCallTimeoutMs = 1000;

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kSelection = QStringLiteral("org.a11y.atspi.Selection");
const QString kCollection = QStringLiteral("org.a11y.atspi.Collection");
const QString kHypertext = QStringLiteral("org.a11y.atspi.Hypertext");
const QString kHyperlink = QStringLiteral("org.a11y.atspi.Hyperlink");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Bit numbers of the AT-SPI state set.
constexpr int kStateActive = 1;
constexpr int kStateEditable = 7;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
// The role of a password field.
constexpr unsigned kRolePasswordText = 40;
// What stands in an element's text for each object embedded in it (a paragraph of a rich
// editor, a link): its own text is the object's.
constexpr QChar kEmbeddedObject(0xFFFC);
// Most embedded objects gone into, one inside the other, to reach the insertion point.
constexpr int kMaxEmbeddingDepth = 8;
// Collection's match type "all of the criteria" and its canonical (tree) order.
constexpr int kMatchAll = 1;
constexpr unsigned kSortCanonical = 1;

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
    std::string id() const { return (service + QLatin1Char(' ') + path).toStdString(); }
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

std::vector<ObjectRef> readRefs(const QDBusArgument& argument) {
    std::vector<ObjectRef> out;
    argument.beginArray();
    while (!argument.atEnd()) {
        if (auto ref = readRef(argument))
            out.push_back(std::move(*ref));
    }
    argument.endArray();
    return out;
}

// Collection's match rule, (aiia{ss}iaiiasib): states, attributes, roles and interfaces, each
// with how they must match, and whether the rule is inverted.
struct AtspiMatchRule {
    QList<int> states; // the state set as bit words
    int stateMatch = kMatchAll;
    QMap<QString, QString> attributes;
    int attributeMatch = kMatchAll;
    QList<int> roles; // the roles as bit words
    int roleMatch = kMatchAll;
    QStringList interfaces;
    int interfaceMatch = kMatchAll;
    bool invert = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AtspiMatchRule& rule) {
    argument.beginStructure();
    argument << rule.states << rule.stateMatch << rule.attributes << rule.attributeMatch
             << rule.roles << rule.roleMatch << rule.interfaces << rule.interfaceMatch
             << rule.invert;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiMatchRule& rule) {
    argument.beginStructure();
    argument >> rule.states >> rule.stateMatch >> rule.attributes >> rule.attributeMatch >>
        rule.roles >> rule.roleMatch >> rule.interfaces >> rule.interfaceMatch >> rule.invert;
    argument.endStructure();
    return argument;
}

// One read: the bus connection, the element budget and the deadline the caller has left.
class Walk {
public:
    // `focus`, when given, is the focus the applications reported, which learns what a search
    // finds; `named` learns each element taken for the focused one before it is asked about.
    // `visitBudget` is the most elements a visit for the focus goes through.
    Walk(QDBusConnection bus, SteadyClock::time_point deadline, int callTimeoutMs = kCallTimeoutMs,
         AtspiFocusRecord* focus = nullptr, std::function<void(const std::string&)> named = {},
         int visitBudget = AtspiSelectedTextSource::kMaxVisitedElements)
        : m_bus(std::move(bus)), m_deadline(deadline), m_callTimeoutMs(callTimeoutMs),
          m_focus(focus), m_named(std::move(named)), m_budget(visitBudget) {}

    // Whether a call of this walk went unanswered (timed out, or was never made because the
    // deadline had passed): what the walk did not find may then be there all the same.
    bool unanswered() const { return m_unanswered; }
    // How the focused element was found: "known" (reported by the application or found by an
    // earlier search, and still focused), "collection", "visit" or "none".
    const char* foundBy() const { return m_foundBy; }
    int calls() const { return m_calls; }

    // A method's reply arguments; nothing on an error, a timeout or a spent deadline.
    std::optional<QList<QVariant>> call(const ObjectRef& object, const QString& interface,
                                        const QString& method, const QList<QVariant>& args = {}) {
        auto reply = rawCall(object, interface, method, args);
        if (!reply || reply->type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply->arguments();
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

    // The element's children in one call; one call a child where GetChildren is not offered.
    std::vector<ObjectRef> children(const ObjectRef& object) {
        auto reply = rawCall(object, kAccessible, QStringLiteral("GetChildren"));
        if (!reply)
            return {};
        if (reply->type() == QDBusMessage::ReplyMessage) {
            const auto arguments = reply->arguments();
            if (arguments.isEmpty() || !arguments.at(0).canConvert<QDBusArgument>())
                return {};
            return readRefs(qvariant_cast<QDBusArgument>(arguments.at(0)));
        }
        if (isNoAnswer(*reply))
            return {};
        std::vector<ObjectRef> out;
        const int count = childCount(object);
        for (int i = 0; i < count && !pastDeadline(); ++i) {
            if (auto child = childAt(object, i))
                out.push_back(std::move(*child));
        }
        return out;
    }

    int childCount(const ObjectRef& object) {
        return intProperty(object, kAccessible, QStringLiteral("ChildCount"));
    }

    std::optional<ObjectRef> childAt(const ObjectRef& object, int index) {
        return refCall(object, kAccessible, QStringLiteral("GetChildAtIndex"), {index});
    }

    // The element's state set as bit words; nothing when it did not tell.
    std::optional<QList<uint>> states(const ObjectRef& object) {
        auto reply = call(object, kAccessible, QStringLiteral("GetState"));
        if (!reply || reply->isEmpty())
            return std::nullopt;
        QList<uint> words;
        const QVariant& value = reply->at(0);
        if (value.canConvert<QDBusArgument>()) {
            const auto argument = qvariant_cast<QDBusArgument>(value);
            argument >> words;
        } else {
            words = qvariant_cast<QList<uint>>(value);
        }
        return words;
    }

    static bool has(const QList<uint>& words, int state) {
        const int word = state / 32;
        return word < words.size() && ((words[word] >> (state % 32)) & 1U) != 0;
    }

    bool hasState(const ObjectRef& object, int state) {
        const auto words = states(object);
        return words && has(*words, state);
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

    // The focused element inside an active window of the applications of process `pid`. Asked
    // of the application, never found by visiting its tree where it can tell: the focus it last
    // reported (still focused when it answers; named all the same when it does not), else
    // Collection's search for the focused state, which the application runs itself. Only where
    // it offers neither (Qt's bridge has no Collection) is the tree visited, within a budget.
    std::optional<ObjectRef> findFocusedInApps(std::int64_t pid) {
        const ObjectRef desktop{kRegistry, kRootPath};
        for (const auto& app : children(desktop)) {
            if (pastDeadline())
                break;
            if (processId(app.service) != pid)
                continue;
            if (const auto path = m_focus ? m_focus->lastFocused(app.service) : std::nullopt) {
                const ObjectRef reported{app.service, *path};
                name(reported);
                m_foundBy = "known";
                const auto words = states(reported);
                if (!words && m_unanswered)
                    return reported; // busy: the element it named, whose answer is unknown
                if (words && has(*words, kStateFocused))
                    return reported;
                // Gone, or the focus has moved on without a report that reached us yet.
                m_foundBy = "none";
                if (m_named)
                    m_named({});
            }
            // Only the active window holds the keyboard focus.
            for (const auto& window : children(app)) {
                if (pastDeadline())
                    break;
                if (!hasState(window, kStateActive))
                    continue;
                if (auto found = matchFocused(window)) {
                    name(*found);
                    // The next reading only checks it, until the application reports another.
                    if (m_focus)
                        m_focus->focusChanged(found->service, found->path, true);
                    return *found;
                }
            }
        }
        return std::nullopt;
    }

    // The element's selected texts. A text with an object embedded in it (a rich editor's
    // paragraphs, a link) is no text the user selected: the range is told, its text is not.
    SelectionCandidate readCandidate(const ObjectRef& object, bool& embedsObjects) {
        SelectionCandidate candidate;
        embedsObjects = false;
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
            if (!text || text->isEmpty())
                continue;
            const QString selected = text->at(0).toString();
            if (selected.contains(kEmbeddedObject)) {
                embedsObjects = true;
                continue;
            }
            candidate.selectedTexts.push_back(selected.toStdString());
        }
        return candidate;
    }

    // Whether the element's role is that of a password field.
    bool isPasswordField(const ObjectRef& object) {
        auto reply = call(object, kAccessible, QStringLiteral("GetRole"));
        return reply && !reply->isEmpty() && reply->at(0).toUInt() == kRolePasswordText;
    }

    // Up to `count` characters on each side of the selection, else of the caret, in the part of
    // the element that holds them. `parts` learns the objects embedded in the element that were
    // gone into for that (the paragraph of a rich editor that holds the caret). Nothing where
    // the element has no text or caret, or what stands at the insertion point is an embedded
    // object that cannot be read: its text is not what the user sees there.
    std::optional<InsertionContext> insertionContext(const ObjectRef& object, int count,
                                                     std::vector<ObjectRef>& parts) {
        if (!interfaces(object).contains(kText))
            return std::nullopt;
        // Decided before any text is asked for: a password is never read.
        if (isPasswordField(object))
            return InsertionContext{{}, {}, true};
        const auto point = insertionPoint(object);
        if (!point)
            return std::nullopt; // no caret: nothing says where the text would go
        const auto start = holderOf({object, point->first, 0}, false, parts);
        const auto end = point->first == point->second
                             ? start
                             : holderOf({object, point->second, 0}, true, parts);
        if (!start || !end)
            return std::nullopt;
        InsertionContext context;
        if (start->offset > 0) {
            auto text = call(start->object, kText, QStringLiteral("GetText"),
                             {std::max(start->offset - count, 0), start->offset});
            if (!text || text->isEmpty())
                return std::nullopt;
            // An object further back: what stands between it and the insertion point is read.
            const QString before = text->at(0).toString();
            context.before = before.mid(before.lastIndexOf(kEmbeddedObject) + 1).toStdString();
        }
        if (end->offset < end->length) {
            auto text = call(end->object, kText, QStringLiteral("GetText"),
                             {end->offset, std::min(end->offset + count, end->length)});
            if (!text || text->isEmpty())
                return std::nullopt;
            const QString after = text->at(0).toString();
            context.after = after.left(after.indexOf(kEmbeddedObject)).toStdString();
        }
        // Nothing around the caret of an element the user cannot type into: a document or frame
        // of a browser that shows no page content to accessibility (Chromium without page
        // accessibility offers Text on each, empty, the caret at 0). Taken for an empty field,
        // it would keep a dictation from being spaced from the one before.
        if (context.before.empty() && context.after.empty() && !hasState(object, kStateEditable))
            return std::nullopt;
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
    // An offset in the text of an element.
    // An offset in the text of an element, and the length of that text.
    struct TextPosition {
        ObjectRef object;
        int offset = 0;
        int length = 0;
    };

    // Where text goes in the element: the ends of its first selection, else its caret twice.
    // Nothing where it has neither (Chromium: a paragraph that does not hold the caret).
    std::optional<std::pair<int, int>> insertionPoint(const ObjectRef& object) {
        auto selections = call(object, kText, QStringLiteral("GetNSelections"));
        if (selections && !selections->isEmpty() && selections->at(0).toInt() > 0) {
            auto range = call(object, kText, QStringLiteral("GetSelection"), {0});
            if (range && range->size() >= 2) {
                const int start = std::min(range->at(0).toInt(), range->at(1).toInt());
                const int end = std::max(range->at(0).toInt(), range->at(1).toInt());
                if (start >= 0)
                    return std::pair(start, end);
            }
        }
        auto caret = property(object, kText, QStringLiteral("CaretOffset"));
        bool ok = false;
        const int offset = caret ? caret->toInt(&ok) : -1;
        if (!ok || offset < 0)
            return std::nullopt;
        return std::pair(offset, offset);
    }

    // The object embedded at `offset` of the element's text, through its hypertext.
    std::optional<ObjectRef> embeddedAt(const ObjectRef& object, int offset) {
        auto index = call(object, kHypertext, QStringLiteral("GetLinkIndex"), {offset});
        if (!index || index->isEmpty() || index->at(0).toInt() < 0)
            return std::nullopt;
        const auto link = refCall(object, kHypertext, QStringLiteral("GetLink"), {index->at(0)});
        if (!link)
            return std::nullopt;
        return refCall(*link, kHyperlink, QStringLiteral("GetObject"), {0});
    }

    // The innermost part that holds `position`, and the offset there. A rich editor's element
    // holds one embedded object per paragraph, and its caret stands at the object of the
    // paragraph that holds the caret (or just after it, at its end): the reading goes into
    // that object while it holds the insertion point itself, taking its selection's start, or
    // its end for `atEnd`. `parts` learns each object gone into. Nothing where an embedded
    // object stands at the position and none there holds it: the text there is not told.
    std::optional<TextPosition> holderOf(TextPosition position, bool atEnd,
                                         std::vector<ObjectRef>& parts) {
        for (int depth = 0; depth <= kMaxEmbeddingDepth; ++depth) {
            // Asked within the text: some toolkits refuse, or warn about, offsets past its end.
            position.length = intProperty(position.object, kText, QStringLiteral("CharacterCount"));
            position.offset = std::min(position.offset, position.length);
            const int from = std::max(position.offset - 1, 0);
            const int to = std::min(position.offset + 1, position.length);
            if (from == to)
                return position; // no text
            auto read = call(position.object, kText, QStringLiteral("GetText"), {from, to});
            if (!read || read->isEmpty())
                return std::nullopt;
            // Offsets count characters, not UTF-16 units (an emoji is one).
            const QList<uint> around = read->at(0).toString().toUcs4();
            const auto embeddedObjectAt = [&](int offset) {
                const qsizetype index = offset - from;
                return index >= 0 && index < around.size() &&
                       around.at(index) == kEmbeddedObject.unicode();
            };
            // The objects beside the position, in the order they are tried: for its start the
            // one at it first, for its end the one just before it.
            std::vector<int> embedded;
            const bool atPosition = embeddedObjectAt(position.offset);
            const bool beforePosition = position.offset > 0 && embeddedObjectAt(from);
            if (atPosition)
                embedded.push_back(position.offset);
            if (beforePosition)
                embedded.insert(atEnd ? embedded.begin() : embedded.end(), position.offset - 1);
            if (embedded.empty())
                return position;
            std::optional<TextPosition> inner;
            for (const int offset : embedded) {
                const auto part = embeddedAt(position.object, offset);
                const auto point = part ? insertionPoint(*part) : std::nullopt;
                if (point) {
                    inner = TextPosition{*part, atEnd ? point->second : point->first, 0};
                    break;
                }
            }
            if (!inner)
                return std::nullopt;
            parts.push_back(inner->object);
            position = std::move(*inner);
        }
        return std::nullopt;
    }

    void name(const ObjectRef& element) {
        if (m_named)
            m_named(element.id());
    }

    // The first focused element below `window`, by the application's own search; nothing when
    // there is none or it did not answer. Visits the tree where the application offers no
    // search.
    std::optional<ObjectRef> matchFocused(const ObjectRef& window) {
        AtspiMatchRule rule;
        rule.states = {1 << kStateFocused, 0};
        auto reply = rawCall(window, kCollection, QStringLiteral("GetMatches"),
                             {QVariant::fromValue(rule), kSortCanonical, 1, true});
        if (!reply || isNoAnswer(*reply))
            return std::nullopt;
        if (reply->type() != QDBusMessage::ReplyMessage) {
            m_foundBy = "visit";
            return visitForFocus(window);
        }
        m_foundBy = "collection";
        const auto arguments = reply->arguments();
        if (arguments.isEmpty() || !arguments.at(0).canConvert<QDBusArgument>())
            return std::nullopt;
        auto found = readRefs(qvariant_cast<QDBusArgument>(arguments.at(0)));
        if (found.empty())
            return std::nullopt;
        return found.front();
    }

    // Depth first below `root`, shown children before the others: a part that reports itself
    // not shown (a form of no size around its inputs) may still hold the focus. At most
    // the walk's visit budget; a search that ends there has been answered: nothing is
    // focused within reach.
    std::optional<ObjectRef> visitForFocus(const ObjectRef& root) {
        const auto words = states(root);
        return words ? visit(root, *words) : std::nullopt;
    }

    std::optional<ObjectRef> visit(const ObjectRef& element, const QList<uint>& words) {
        if (--m_budget < 0 || pastDeadline())
            return std::nullopt;
        if (has(words, kStateFocused))
            return element;
        std::vector<std::pair<ObjectRef, QList<uint>>> hidden;
        for (const auto& child : children(element)) {
            if (m_budget <= 0 || pastDeadline())
                return std::nullopt;
            const auto childWords = states(child);
            if (!childWords)
                continue;
            if (!has(*childWords, kStateShowing)) {
                hidden.emplace_back(child, *childWords);
                continue;
            }
            if (auto found = visit(child, *childWords))
                return found;
        }
        for (const auto& [child, childWords] : hidden) {
            if (auto found = visit(child, childWords))
                return found;
        }
        return std::nullopt;
    }

    // The reply to a call, an error reply included; nothing when the deadline had passed.
    std::optional<QDBusMessage> rawCall(const ObjectRef& object, const QString& interface,
                                        const QString& method, const QList<QVariant>& args = {}) {
        if (pastDeadline())
            return std::nullopt;
        auto message =
            QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        message.setArguments(args);
        ++m_calls;
        QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeout());
        if (isNoAnswer(reply))
            m_unanswered = true;
        return reply;
    }

    // No call outlasts the walk's deadline by much.
    int callTimeout() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - SteadyClock::now())
                .count();
        return static_cast<int>(std::clamp<long long>(left, 1, m_callTimeoutMs));
    }

    bool pastDeadline() {
        if (!g_abandoned.load() && SteadyClock::now() < m_deadline)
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
    AtspiFocusRecord* m_focus;
    std::function<void(const std::string&)> m_named;
    int m_budget;
    int m_calls = 0;
    const char* m_foundBy = "none";
    bool m_unanswered = false;
};

} // namespace

Error unavailable(const char* why) {
    return Error::make("SelectedTextSourceError", InsertionContextSource::kUnavailable, why);
}

// The bus or the application did not answer: what it would have told is unknown.
Error noAnswer(const char* why) {
    return Error::make("SelectedTextSourceError", InsertionContextSource::kNoAnswer, why);
}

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

const Logger& accessibilityLog() {
    static const Logger logger("Diagnostics.Accessibility");
    return logger;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<AtspiMatchRule>();
        return true;
    }();
    static_cast<void>(registered);
}

Result<FocusedSelection> readSelection(const ReadingScope& scope, std::int64_t targetPid,
                                       SteadyClock::time_point deadline) {
    Walk walk(QDBusConnection(scope.connection), deadline, kCallTimeoutMs, &scope.focus, {},
              scope.visitBudget);
    auto focused = walk.findFocusedInApps(targetPid);
    if (!focused)
        return unavailable("No focused element");
    FocusedSelection selection;
    for (const auto& candidate : walk.collectCandidates(*focused)) {
        bool embedsObjects = false;
        selection.candidates.push_back(walk.readCandidate(candidate, embedsObjects));
        // The focused element's selection runs through objects embedded in it (a rich editor's
        // paragraphs): the selections of its children are pieces of that one.
        if (embedsObjects && candidate == *focused)
            break;
    }
    return selection;
}

FocusedElementReading readElement(const ReadingScope& scope, std::int64_t targetPid, int count,
                                  SteadyClock::time_point deadline,
                                  const std::function<void(const std::string&)>& named) {
    const auto started = SteadyClock::now();
    Walk walk(QDBusConnection(scope.connection), deadline, kContextCallTimeoutMs, &scope.focus,
              named, scope.visitBudget);
    const auto focused = walk.findFocusedInApps(targetPid);
    const std::string element = focused ? focused->id() : std::string();
    std::vector<ObjectRef> parts;
    auto context = focused && !walk.unanswered() ? walk.insertionContext(*focused, count, parts)
                                                 : std::nullopt;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
    accessibilityLog().info(concat("accessibility field read by=", walk.foundBy(),
                                   " answered=", !walk.unanswered(), " calls=", walk.calls(),
                                   " parts=", static_cast<long long>(parts.size()),
                                   " durationMs=", static_cast<long long>(took.count())));
    if (focused && !walk.unanswered()) {
        // A rich editor reports the change of the paragraph that got the text, not its own.
        QStringList paths;
        for (const auto& part : parts) {
            if (part.service == focused->service)
                paths << part.path;
        }
        scope.textChanges.readInside(focused->service, focused->path, paths);
    }
    if (walk.unanswered())
        return {element, noAnswer("The focused application did not answer in time")};
    if (!focused)
        return {{}, unavailable("No focused element")};
    if (!context)
        return {element, unavailable("The focused element has no readable text or caret")};
    context->element = element;
    return {element, std::move(*context)};
}

void askRegistry(const QString& connection, SteadyClock::time_point deadline) {
    Walk(QDBusConnection(connection), deadline).children(ObjectRef{kRegistry, kRootPath});
}

void abandonReadings() {
    g_abandoned = true;
}

} // namespace tavren::atspi
