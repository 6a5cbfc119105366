// How the accessibility source finds the focused element, against a scripted application on a
// private message bus of its own (a dbus-daemon this test starts): a tree far larger than any
// search would visit, a password input inside a form that reports itself not shown, a toolkit
// without Collection (Qt's bridge), the focus the application reported through its events, and
// an application that named its focus and then stopped answering.
#include "core/mainqueue.h"
#include "platform/atspi/atspiselectedtextsource.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavren {
namespace {

struct TestRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TestRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TestRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

constexpr int kStateActive = 1;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
constexpr unsigned kRoleFrame = 23;
constexpr unsigned kRoleLabel = 29;
constexpr unsigned kRolePasswordText = 40;
constexpr unsigned kRoleEntry = 79;
constexpr unsigned kRoleForm = 87;

const QString kAccessiblePrefix = QStringLiteral("/org/a11y/atspi/accessible/");

// One element of the scripted application.
struct Node {
    unsigned role = kRoleLabel;
    bool showing = true;
    bool focused = false;
    bool active = false;
    std::optional<QString> text; // offers Text when set; the caret at its end
    std::vector<QString> children;
};

// The registry and one application with a tree of elements, answering the calls the source
// makes. It counts them, and can stop answering as the application (a busy program) or offer no
// Collection.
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

    // The application reports that `name` now has the focus.
    void reportFocus(const QString& name) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path(name), QStringLiteral("org.a11y.atspi.Event.Object"),
                                       QStringLiteral("StateChanged"));
        signal << QStringLiteral("focused") << 1 << 0
               << QVariant::fromValue(QDBusVariant(QVariant(0))) << QVariantMap();
        m_bus.send(signal);
    }

    bool offersCollection = true;
    bool busy = false;
    int calls = 0;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ++calls;
        // The registry is a process of its own: it answers while the application is busy.
        const bool registry = message.path() == QLatin1String("/org/a11y/atspi/registry") ||
                              message.path() == path(QStringLiteral("root"));
        if (busy && !registry)
            return true; // taken, never answered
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
            return QVariantList{interfaces};
        }
        if (member == QLatin1String("Get")) {
            const QString name = args.value(1).toString();
            const int length = node.text ? static_cast<int>(node.text->size()) : 0;
            if (name == QLatin1String("ChildCount"))
                return QVariantList{
                    QVariant::fromValue(QDBusVariant(static_cast<int>(node.children.size())))};
            if (name == QLatin1String("CaretOffset") || name == QLatin1String("CharacterCount"))
                return QVariantList{QVariant::fromValue(QDBusVariant(length))};
            return std::nullopt;
        }
        if (member == QLatin1String("GetNSelections"))
            return QVariantList{0};
        if (member == QLatin1String("GetText") && node.text) {
            const int start = args.value(0).toInt();
            const int end = args.value(1).toInt();
            return QVariantList{node.text->mid(start, end - start)};
        }
        return std::nullopt;
    }

    QDBusConnection m_bus;
    bool m_ok = false;
    std::map<QString, Node> m_nodes;
};

class AtspiFocusedElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qDBusRegisterMetaType<TestRef>();
        qDBusRegisterMetaType<QList<TestRef>>();
        s_daemon = new QProcess;
        s_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address")});
        if (!s_daemon->waitForStarted(10000) || !s_daemon->waitForReadyRead(10000))
            return;
        s_address = QString::fromUtf8(s_daemon->readLine()).trimmed();
        // The source's connection is the process's: it goes to this bus from its first reading.
        ::setenv("AT_SPI_BUS_ADDRESS", s_address.toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() {
        s_daemon->kill();
        s_daemon->waitForFinished(5000);
        delete s_daemon;
    }

    void SetUp() override {
        ASSERT_FALSE(s_address.isEmpty()) << "dbus-daemon did not start";
        m_desktop.emplace(s_address);
        ASSERT_TRUE(m_desktop->ok());
        m_desktop->add(QStringLiteral("app"), QStringLiteral("window"),
                       Node{kRoleFrame, true, false, true, std::nullopt, {}});
    }

    // One reading of the scripted application's focused element, the main loop running (the
    // scripted application answers on it).
    FocusedElementReading read(double timeoutSeconds = 20.0) {
        std::optional<FocusedElementReading> answer;
        m_source.readFocusedElement(static_cast<std::int64_t>(::getpid()), 50, timeoutSeconds,
                                    [&](FocusedElementReading reading) { answer = reading; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return answer.value_or(FocusedElementReading{"never answered", Error{}});
    }

    static inline QProcess* s_daemon = nullptr;
    static inline QString s_address;
    QObject m_context;
    MainQueue m_queue{&m_context};
    AtspiSelectedTextSource m_source{m_queue};
    std::optional<ScriptedDesktop> m_desktop;
};

// A window with far more elements than any visit of its tree would reach before the focused
// entry, or its password input inside a form that reports itself not shown: the application
// finds its focused element itself (or, without Collection, the focus it reported is used, or
// the visit reaches the form's inside), in a few calls whatever the tree's size.
TEST_F(AtspiFocusedElementTest, FindsTheFocusedElementWithoutVisitingTheTree) {
    enum class Shape { manyLabelsThenEntry, passwordInAFormOfNoSize };
    struct Case {
        const char* name;
        Shape shape;
        bool collection;
        bool focusReported;
        bool hidesText;
        int maxCalls;
    };
    const Case cases[] = {
        {"6000 labels, then the entry", Shape::manyLabelsThenEntry, true, false, false, 30},
        {"6000 labels, then the entry, focus reported, no Collection", Shape::manyLabelsThenEntry,
         false, true, false, 30},
        {"a password in a form of no size", Shape::passwordInAFormOfNoSize, true, false, true, 30},
        {"a password in a form of no size, no Collection", Shape::passwordInAFormOfNoSize, false,
         false, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop.emplace(s_address);
        ASSERT_TRUE(m_desktop->ok());
        ScriptedDesktop& app = *m_desktop;
        app.offersCollection = c.collection;
        app.add(QStringLiteral("app"), QStringLiteral("window"),
                Node{kRoleFrame, true, false, true, std::nullopt, {}});
        QString field;
        if (c.shape == Shape::manyLabelsThenEntry) {
            for (int i = 0; i < 6000; ++i)
                app.add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
            field = QStringLiteral("entry");
            app.add(QStringLiteral("window"), field,
                    Node{kRoleEntry, true, true, false, QStringLiteral("dear diary"), {}});
        } else {
            for (int i = 0; i < 20; ++i)
                app.add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
            app.add(QStringLiteral("window"), QStringLiteral("form"),
                    Node{kRoleForm, false, false, false, std::nullopt, {}});
            field = QStringLiteral("password");
            app.add(QStringLiteral("form"), field,
                    Node{kRolePasswordText, true, true, false, QStringLiteral("\u2022\u2022"), {}});
        }
        if (c.focusReported) {
            app.reportFocus(field);
            // Delivered in order with the replies of the same application: once a reading has
            // been answered, the report has reached the source.
            read();
        }
        app.calls = 0;
        const FocusedElementReading reading = read();
        EXPECT_TRUE(reading.context.ok()) << reading.context.error().localizedDescription;
        if (!reading.context.ok())
            continue;
        EXPECT_EQ(reading.context->hidesText, c.hidesText);
        if (!c.hidesText) {
            EXPECT_EQ(reading.context->before, "dear diary");
        }
        EXPECT_EQ(reading.element, app.element(field));
        EXPECT_EQ(reading.context->element, app.element(field));
        EXPECT_LE(app.calls, c.maxCalls);
    }
}

// Without Collection and without a reported focus, the window is visited within a budget: a
// visit that ends there with every call answered has found nothing focused, which is an answer
// ("unavailable"), not "noAnswer", however large the application.
TEST_F(AtspiFocusedElementTest, AVisitThatEndsAtItsBudgetIsAnAnswer) {
    m_desktop->offersCollection = false;
    for (int i = 0; i < AtspiSelectedTextSource::kMaxVisitedElements + 500; ++i)
        m_desktop->add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
    const FocusedElementReading reading = read();
    ASSERT_FALSE(reading.context.ok());
    EXPECT_EQ(reading.context.error().code, InsertionContextSource::kUnavailable);
}

// An application that reported its focused field and then stopped answering (busy at the
// press): the reading does not answer, but it names the field, so that a later reading can be
// told apart as of the same field or of another one.
TEST_F(AtspiFocusedElementTest, ABusyApplicationsReportedFieldIsNamedWithoutAnAnswer) {
    m_desktop->add(QStringLiteral("window"), QStringLiteral("password"),
                   Node{kRolePasswordText, true, true, false, QString(), {}});
    m_desktop->reportFocus(QStringLiteral("password"));
    ASSERT_TRUE(read().context.ok());
    m_desktop->busy = true;
    const FocusedElementReading reading = read(1.0);
    ASSERT_FALSE(reading.context.ok());
    EXPECT_EQ(reading.context.error().code, InsertionContextSource::kNoAnswer);
    EXPECT_EQ(reading.element, m_desktop->element(QStringLiteral("password")));
}

} // namespace
} // namespace tavren
