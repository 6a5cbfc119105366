#include "core/clock.h"
#include "core/l10ntable.h"
#include "core/manualscheduler.h"
#include "ui/support/supportpagelogic.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavren {
namespace {

class SupportPageControllerTest : public ::testing::Test {
protected:
    struct Call {
        std::string message;
        bool attaches;
        bool operator==(const Call&) const = default;
    };

    SupportPageController::Actions actions() {
        return {[this](const std::string& message, bool attaches,
                       const std::function<void(Status)>& done) {
                    calls.push_back({message, attaches});
                    done(sendError ? Status(*sendError) : Status());
                },
                [this]() -> Status {
                    ++copies;
                    if (copyError)
                        return *copyError;
                    return Status();
                },
                [this](const std::function<void(const Error&)>& onError,
                       const std::function<void(const std::string&)>& onSaved) {
                    ++saves;
                    if (saveError)
                        onError(*saveError);
                    else if (savedTo)
                        onSaved(*savedTo);
                }};
    }

    static Error error(const char* text) { return Error{"SupportContactError", "x", text, false}; }

    ManualClock clock;
    ManualScheduler queue{clock};
    std::vector<Call> calls;
    std::optional<Error> sendError;
    std::optional<Error> copyError;
    std::optional<Error> saveError;
    std::optional<std::string> savedTo; // none: the folder dialog was cancelled
    int copies = 0;
    int saves = 0;
};

TEST_F(SupportPageControllerTest, SendsWhatThePageHeldWhenPressed) {
    enum class Step { type, uncheck, check, send, run };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, std::string>> steps;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"an empty message is sent as it is", {{Step::send, ""}, {Step::run, ""}}, {{"", true}}},
        {"untrimmed text",
         {{Step::type, "  hi \n"}, {Step::send, ""}, {Step::run, ""}},
         {{"  hi \n", true}}},
        {"check box off attaches nothing",
         {{Step::type, "hi"}, {Step::uncheck, ""}, {Step::send, ""}, {Step::run, ""}},
         {{"hi", false}}},
        {"two quick sends make one call",
         {{Step::type, "hi"}, {Step::send, ""}, {Step::send, ""}, {Step::run, ""}},
         {{"hi", true}}},
        {"edits during a send do not change it",
         {{Step::type, "first"},
          {Step::send, ""},
          {Step::type, "second"},
          {Step::uncheck, ""},
          {Step::run, ""}},
         {{"first", true}}},
        {"a later send takes the new values",
         {{Step::type, "first"},
          {Step::send, ""},
          {Step::run, ""},
          {Step::type, "second"},
          {Step::uncheck, ""},
          {Step::send, ""},
          {Step::run, ""}},
         {{"first", true}, {"second", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        SupportPageController page(actions(), queue);
        for (const auto& [step, text] : c.steps) {
            switch (step) {
            case Step::type:
                page.setMessage(text);
                break;
            case Step::uncheck:
                page.setAttachesLogs(false);
                break;
            case Step::check:
                page.setAttachesLogs(true);
                break;
            case Step::send:
                page.send();
                EXPECT_TRUE(page.sendIsWorking());
                EXPECT_TRUE(calls.size() < c.calls.size() || calls == c.calls)
                    << "the composer runs a turn later, once the working state is drawn";
                break;
            case Step::run:
                queue.runPending();
                EXPECT_FALSE(page.sendIsWorking());
                break;
            }
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(SupportPageControllerTest, AComposerErrorKeepsTheMessageAndEndsWorking) {
    sendError = error("No e-mail app could be opened.");
    SupportPageController page(actions(), queue);
    int changes = 0;
    page.setOnChange([&] { ++changes; });
    page.setMessage("help");
    page.setAttachesLogs(false);
    page.send();
    queue.runPending();
    EXPECT_FALSE(page.sendIsWorking());
    EXPECT_EQ(page.errorMessage(), "No e-mail app could be opened.");
    EXPECT_EQ(page.message(), "help");
    EXPECT_FALSE(page.attachesLogs());
    EXPECT_GT(changes, 0);

    page.dismissError();
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    sendError = error("Second failure.");
    page.send();
    queue.runPending();
    EXPECT_EQ(page.errorMessage(), "Second failure.");
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SupportPageControllerTest, EachCopyTurnsTheMarkerOffOnePointFourSecondsLater) {
    struct Case {
        const char* name;
        std::vector<double> copiesAt;
        std::vector<std::pair<double, bool>> markerAt;
    };
    const Case cases[] = {
        {"one copy", {0.0}, {{0.0, true}, {1.39, true}, {1.4001, false}}},
        {"two copies one second apart: the first reset wins",
         {0.0, 1.0},
         {{1.0, true}, {1.39, true}, {1.4001, false}, {2.4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportPageController page(actions(), queue);
        const double start = clock.uptime();
        std::size_t nextCopy = 0;
        for (const auto& [at, marker] : c.markerAt) {
            while (nextCopy < c.copiesAt.size() && c.copiesAt[nextCopy] <= at) {
                queue.advance(start + c.copiesAt[nextCopy] - clock.uptime());
                page.copyAddress();
                ++nextCopy;
            }
            queue.advance(start + at - clock.uptime());
            EXPECT_EQ(page.emailWasCopied(), marker) << "at " << at;
        }
        queue.runAll();
    }
}

TEST_F(SupportPageControllerTest, FailuresOfCopyAndSaveShowInTheAlert) {
    struct Case {
        const char* name;
        std::optional<Error> copyFails;
        std::optional<Error> saveFails;
        bool copy;
        std::optional<std::string> error;
        bool marker;
    };
    const Case cases[] = {
        {"copy works", std::nullopt, std::nullopt, true, std::nullopt, true},
        {"copy fails: no marker, the reason", error("No address."), std::nullopt, true,
         "No address.", false},
        {"save writes", std::nullopt, std::nullopt, false, std::nullopt, false},
        {"save fails", std::nullopt, error("Not written."), false, "Not written.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copyError = c.copyFails;
        saveError = c.saveFails;
        SupportPageController page(actions(), queue);
        if (c.copy)
            page.copyAddress();
        else
            page.saveLogs();
        EXPECT_EQ(page.errorMessage(), c.error);
        EXPECT_EQ(page.emailWasCopied(), c.marker);
        queue.runAll();
    }
}

// After a save the page can say where the report went; a cancelled or failed save says no path.
TEST_F(SupportPageControllerTest, ASavedReportKeepsItsPath) {
    struct Case {
        const char* name;
        std::optional<std::string> savedTo;
        std::optional<Error> saveFails;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"saved", "/home/ada/Tavren-Diagnostics.txt", std::nullopt,
         "/home/ada/Tavren-Diagnostics.txt"},
        {"a later cancel keeps the last path", std::nullopt, std::nullopt,
         "/home/ada/Tavren-Diagnostics.txt"},
        {"a later failure drops it", std::nullopt, error("Not written."), std::nullopt},
        {"saved elsewhere", "/tmp/r.txt", std::nullopt, "/tmp/r.txt"},
    };
    SupportPageController page(actions(), queue);
    int changes = 0;
    page.setOnChange([&] { ++changes; });
    EXPECT_EQ(page.savedReportPath(), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        savedTo = c.savedTo;
        saveError = c.saveFails;
        const int before = changes;
        page.saveLogs();
        EXPECT_EQ(page.savedReportPath(), c.shown);
        EXPECT_EQ(changes > before, c.savedTo || c.saveFails);
        page.dismissError();
    }
}

// A page given no actions (a build that cannot send) reports that, never a made-up success.
TEST_F(SupportPageControllerTest, MissingActionsFailInsteadOfSucceeding) {
    EnglishTable english;
    SupportPageController page({}, queue);
    page.send();
    queue.runAll();
    EXPECT_FALSE(page.sendIsWorking());
    EXPECT_EQ(page.errorMessage(), "This build of Tavren has no support address.");
    page.dismissError();
    page.copyAddress();
    EXPECT_FALSE(page.emailWasCopied());
    EXPECT_TRUE(page.errorMessage());
    page.dismissError();
    page.saveLogs();
    EXPECT_TRUE(page.errorMessage());
}

TEST_F(SupportPageControllerTest, ASendFinishingAfterThePageIsGoneDoesNothing) {
    {
        SupportPageController page(actions(), queue);
        page.send();
        page.copyAddress();
    }
    queue.runAll();
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace tavren
