#pragma once

// A scripted accessibility desktop for the AT-SPI source's tests: the registry and one
// application with a tree of elements, answering on a private message bus of the test's own
// (a dbus-daemon it starts), as the accessibility bus would.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

struct TestRef {
    QString service;
    QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const TestRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, TestRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

constexpr int kStateActive = 1;
constexpr int kStateEditable = 7;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
constexpr unsigned kRoleFrame = 23;
constexpr unsigned kRoleLabel = 29;
constexpr unsigned kRoleParagraph = 73;
constexpr unsigned kRolePasswordText = 40;
constexpr unsigned kRoleEntry = 79;
constexpr unsigned kRoleForm = 87;
constexpr unsigned kRoleDocumentWeb = 95;

const QString kAccessiblePrefix = QStringLiteral("/org/a11y/atspi/accessible/");
const QString kHyperlinkPrefix = QStringLiteral("/org/a11y/atspi/hyperlink/");
// What stands in a text for each object embedded in it.
const QChar kEmbeddedObject(0xFFFC);

// An application on `bus` reports an event of its element at `path`: `member` of the object
// events (the detail, two numbers, any data and the event's properties).
inline void reportEvent(const QDBusConnection& bus, const QString& path, const QString& member,
                        const QString& detail, int detail1 = 0, int detail2 = 0) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), member);
    signal << detail << detail1 << detail2 << QVariant::fromValue(QDBusVariant(QVariant(0)))
           << QVariantMap();
    bus.send(signal);
}

// Returns once the bus daemon has passed on everything sent on `bus` before.
inline bool flushBus(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// One element of the scripted application.
struct Node {
    unsigned role = kRoleLabel;
    bool showing = true;
    bool focused = false;
    bool active = false;
    std::optional<QString> text; // offers Text when set
    std::vector<QString> children;
    bool editable = true;     // with text: the user can change it
    std::optional<int> caret; // with text: where the caret is (-1: none); at its end when unset
    // With text: the paths of the elements embedded in it (ScriptedDesktop::embed), one a
    // U+FFFC in order (a rich editor's paragraphs, a link); the element then offers Hypertext.
    std::vector<QString> embedded;
    std::optional<std::pair<int, int>> selection; // with text: the one selected range
};

// The registry and one application with a tree of elements, answering the calls the source
// makes. It counts them, and can stop answering as the application (a busy program), offer no
// Collection, or refuse to register events.
class ScriptedDesktop final : public QDBusVirtualObject {
public:
    explicit ScriptedDesktop(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("scripted-desktop"))) {
        m_ok = m_bus.isConnected() &&
               m_bus.registerService(QStringLiteral("org.a11y.atspi.Registry")) &&
               m_bus.registerVirtualObject(QStringLiteral("/org/a11y/atspi"), this,
                                           QDBusConnection::SubPath);
        m_nodes[path("app")] = Node{};
    }
    ~ScriptedDesktop() override {
        m_bus.unregisterObject(QStringLiteral("/org/a11y/atspi"), QDBusConnection::UnregisterTree);
        m_bus.unregisterService(QStringLiteral("org.a11y.atspi.Registry"));
        QDBusConnection::disconnectFromBus(QStringLiteral("scripted-desktop"));
    }
    bool ok() const { return m_ok; }

    static QString path(const QString& name) { return kAccessiblePrefix + name; }
    // The element's identity as the source names it.
    std::string element(const QString& name) const {
        return (m_bus.baseService() + QLatin1Char(' ') + path(name)).toStdString();
    }

    Node& add(const QString& parent, const QString& name, Node node) {
        m_nodes[path(parent)].children.push_back(path(name));
        return m_nodes[path(name)] = std::move(node);
    }
    // Adds `name` as a child of `parent` embedded in its text, after those embedded before.
    Node& embed(const QString& parent, const QString& name, Node node) {
        m_nodes[path(parent)].embedded.push_back(path(name));
        return add(parent, name, std::move(node));
    }
    Node& node(const QString& name) { return m_nodes.at(path(name)); }

    // The application reports that `name` now has the focus.
    void reportFocus(const QString& name) {
        reportEvent(m_bus, path(name), QStringLiteral("StateChanged"), QStringLiteral("focused"),
                    1);
    }
    // The application reports that text went into `name` ("insert") or was taken out ("delete").
    void reportTextChange(const QString& name, const QString& kind) {
        reportEvent(m_bus, path(name), QStringLiteral("TextChanged"), kind, 0, 5);
    }
    const QDBusConnection& bus() const { return m_bus; }

    bool offersCollection = true;
    bool busy = false;
    int calls = 0;
    // Events the registry refuses to register ("object:text-changed"), and those it took.
    QStringList refusedEvents;
    QStringList registeredEvents;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ++calls;
        // The registry is a process of its own: it answers while the application is busy.
        const bool registry = message.path() == QLatin1String("/org/a11y/atspi/registry") ||
                              message.path() == path(QStringLiteral("root"));
        if (busy && !registry)
            return true; // taken, never answered
        if (message.member() == QLatin1String("RegisterEvent")) {
            const QString event = message.arguments().value(0).toString();
            if (refusedEvents.contains(event)) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                    QStringLiteral("refused")));
                return true;
            }
            registeredEvents << event;
        }
        const auto reply = answer(message);
        connection.send(reply ? message.createReply(*reply)
                              : message.createErrorReply(
                                    QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                    QStringLiteral("not scripted")));
        return true;
    }

private:
    QVariant refs(const std::vector<QString>& paths) const {
        QList<TestRef> out;
        for (const auto& p : paths)
            out.push_back({m_bus.baseService(), QDBusObjectPath(p)});
        return QVariant::fromValue(out);
    }

    QList<uint> states(const Node& node) const {
        uint low = 0;
        if (node.active)
            low |= 1U << kStateActive;
        if (node.focused)
            low |= 1U << kStateFocused;
        if (node.showing)
            low |= 1U << kStateShowing;
        if (node.text && node.editable)
            low |= 1U << kStateEditable;
        return {low, 0};
    }

    std::optional<QString> firstFocused(const QString& from) const {
        const Node& node = m_nodes.at(from);
        for (const auto& child : node.children) {
            if (m_nodes.at(child).focused)
                return child;
            if (auto found = firstFocused(child))
                return found;
        }
        return std::nullopt;
    }

    std::optional<QVariantList> answer(const QDBusMessage& message) const {
        const QString member = message.member();
        const QString interface = message.interface();
        if (message.path().startsWith(kHyperlinkPrefix)) {
            // A hyperlink of a hypertext: its one object is the embedded element.
            if (member != QLatin1String("GetObject") || message.arguments().value(0).toInt() != 0)
                return std::nullopt;
            const TestRef ref{m_bus.baseService(),
                              QDBusObjectPath(path(message.path().mid(kHyperlinkPrefix.size())))};
            return QVariantList{QVariant::fromValue(ref)};
        }
        if (message.path() == QLatin1String("/org/a11y/atspi/registry"))
            return member == QLatin1String("RegisterEvent") ? std::optional(QVariantList())
                                                            : std::nullopt;
        if (message.path() == path(QStringLiteral("root")))
            return member == QLatin1String("GetChildren")
                       ? std::optional(QVariantList{refs({path(QStringLiteral("app"))})})
                       : std::nullopt;
        const auto found = m_nodes.find(message.path());
        if (found == m_nodes.end())
            return std::nullopt;
        const Node& node = found->second;
        const QVariantList args = message.arguments();
        if (interface == QLatin1String("org.a11y.atspi.Collection")) {
            if (!offersCollection || member != QLatin1String("GetMatches"))
                return std::nullopt;
            const auto focused = firstFocused(message.path());
            return QVariantList{
                refs(focused ? std::vector<QString>{*focused} : std::vector<QString>{})};
        }
        if (member == QLatin1String("GetChildren"))
            return QVariantList{refs(node.children)};
        if (member == QLatin1String("GetChildAtIndex")) {
            const int index = args.value(0).toInt();
            if (index < 0 || index >= static_cast<int>(node.children.size()))
                return std::nullopt;
            const TestRef ref{m_bus.baseService(), QDBusObjectPath(node.children[index])};
            return QVariantList{QVariant::fromValue(ref)};
        }
        if (member == QLatin1String("GetState"))
            return QVariantList{QVariant::fromValue(states(node))};
        if (member == QLatin1String("GetRole"))
            return QVariantList{node.role};
        if (member == QLatin1String("GetInterfaces")) {
            QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible")};
            if (node.text)
                interfaces << QStringLiteral("org.a11y.atspi.Text");
            if (!node.embedded.empty())
                interfaces << QStringLiteral("org.a11y.atspi.Hypertext");
            return QVariantList{interfaces};
        }
        if (member == QLatin1String("Get")) {
            const QString name = args.value(1).toString();
            const int length = node.text ? static_cast<int>(node.text->toUcs4().size()) : 0;
            if (name == QLatin1String("ChildCount"))
                return QVariantList{
                    QVariant::fromValue(QDBusVariant(static_cast<int>(node.children.size())))};
            if (name == QLatin1String("CaretOffset"))
                return QVariantList{QVariant::fromValue(QDBusVariant(node.caret.value_or(length)))};
            if (name == QLatin1String("CharacterCount"))
                return QVariantList{QVariant::fromValue(QDBusVariant(length))};
            return std::nullopt;
        }
        if (member == QLatin1String("GetNSelections"))
            return QVariantList{node.selection ? 1 : 0};
        if (member == QLatin1String("GetSelection") && node.selection && args.value(0).toInt() == 0)
            return QVariantList{node.selection->first, node.selection->second};
        if (interface == QLatin1String("org.a11y.atspi.Hypertext") && !node.embedded.empty())
            return hypertext(node, member, args.value(0).toInt());
        if (member == QLatin1String("GetText") && node.text) {
            const int start = args.value(0).toInt();
            const int end = args.value(1).toInt();
            // Offsets count characters, as AT-SPI's do: an emoji is one.
            const QList<uint> characters = node.text->toUcs4();
            const auto first = static_cast<qsizetype>(std::clamp<int>(start, 0, characters.size()));
            const auto last = static_cast<qsizetype>(std::clamp<int>(end, 0, characters.size()));
            return QVariantList{
                QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()) + first,
                                  std::max<qsizetype>(last - first, 0))};
        }
        return std::nullopt;
    }

    // The element's links: the one embedded at a character, and the link of each.
    std::optional<QVariantList> hypertext(const Node& node, const QString& member,
                                          int argument) const {
        const QList<uint> text = node.text->toUcs4();
        if (member == QLatin1String("GetNLinks"))
            return QVariantList{static_cast<int>(node.embedded.size())};
        if (member == QLatin1String("GetLinkIndex")) {
            if (argument < 0 || argument >= text.size() ||
                text.at(argument) != kEmbeddedObject.unicode())
                return QVariantList{-1};
            return QVariantList{static_cast<int>(
                std::count(text.begin(), text.begin() + argument, kEmbeddedObject.unicode()))};
        }
        if (member == QLatin1String("GetLink")) {
            if (argument < 0 || argument >= static_cast<int>(node.embedded.size()))
                return std::nullopt;
            const QString name = node.embedded[argument].mid(kAccessiblePrefix.size());
            const TestRef ref{m_bus.baseService(), QDBusObjectPath(kHyperlinkPrefix + name)};
            return QVariantList{QVariant::fromValue(ref)};
        }
        return std::nullopt;
    }

    QDBusConnection m_bus;
    bool m_ok = false;
    std::map<QString, Node> m_nodes;
};

// A message bus of the test's own, for as long as the object lives.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Empty when the daemon did not start.
    const QString& address() const { return m_address; }

    static void registerTypes() {
        qDBusRegisterMetaType<TestRef>();
        qDBusRegisterMetaType<QList<TestRef>>();
    }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace tavren::test
