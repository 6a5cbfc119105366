#include "core/diagnosticlog.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren {
namespace {

std::vector<std::string>* g_echoed = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (g_echoed)
        g_echoed->push_back(message.toStdString());
}

// What reaches Qt's message handler (stderr in the app) and what the diagnostic report's ring
// keeps, for each echo setting.
TEST(DiagnosticLogTest, TheAppsStderrGetsOnlyErrorsWhileTheRingKeepsEveryLine) {
    struct Case {
        const char* name;
        LogEcho echo;
        std::vector<std::string> echoed;
    };
    const Case cases[] = {
        {"everything", LogEcho::everything, {"an info", "a notice", "an error", "a fault"}},
        {"errors only", LogEcho::errorsOnly, {"an error", "a fault"}},
    };
    const Logger logger("Test.Echo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> echoed;
        g_echoed = &echoed;
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        LogRing::shared().clear();
        DiagnosticLog::setEcho(c.echo);
        logger.info("an info");
        logger.notice("a notice");
        logger.error("an error");
        logger.fault("a fault");
        DiagnosticLog::setEcho(LogEcho::everything);
        qInstallMessageHandler(previous);
        g_echoed = nullptr;

        EXPECT_EQ(echoed, c.echoed);
        std::vector<std::string> kept;
        for (const LogRecord& record : LogRing::shared().all())
            kept.push_back(record.message);
        EXPECT_EQ(kept, (std::vector<std::string>{"an info", "a notice", "an error", "a fault"}));
    }
}

TEST(DiagnosticLogTest, TheAppEchoesEverythingOnlyWhenAskedTo) {
    struct Case {
        bool verbose;
        const char* environment;
        LogEcho expected;
    };
    const Case cases[] = {
        {false, nullptr, LogEcho::errorsOnly}, {false, "", LogEcho::errorsOnly},
        {false, "error", LogEcho::errorsOnly}, {false, "warning", LogEcho::errorsOnly},
        {false, "info", LogEcho::everything},  {false, "debug", LogEcho::everything},
        {true, nullptr, LogEcho::everything},  {true, "error", LogEcho::everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verbose ? "--verbose " : "") +
                     (c.environment ? c.environment : "(unset)"));
        EXPECT_EQ(DiagnosticLog::echoFor(c.verbose, c.environment), c.expected);
    }
}

} // namespace
} // namespace tavren
