#include "account/textactionprocessor.h"

#include "account/accesstokenprovider.h"
#include "core/clock.h"
#include "core/manualscheduler.h"
#include "core/translationlanguage.h"
#include "platform/httpclient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

namespace tavren {
namespace {

using json = nlohmann::json;

// A backend whose every exchange runs the test's function, so the test can move the clock or
// request a stop while the request is in flight.
class ScriptedHttp final : public HttpClient {
public:
    std::function<Result<HttpResponse, HttpError>(const HttpRequest&)> answer;
    std::vector<HttpRequest> requests;

    Result<HttpResponse, HttpError> perform(const HttpRequest& request, std::stop_token) override {
        requests.push_back(request);
        return answer(request);
    }
};

HttpResponse ok(std::string body) {
    return HttpResponse{200, {}, std::move(body), {}};
}

class TextActionProcessorTest : public ::testing::Test {
protected:
    TextActionProcessorTest()
        : m_processor(
              std::make_unique<BackendTextActionClient>(m_http, m_tokens, "https://backend.example",
                                                        m_clock),
              [this](AnalyticsEvent event) {
                  std::lock_guard lock(m_mutex);
                  m_events.push_back(std::move(event));
              },
              m_clock) {
        // Each exchange takes 1.234 s of wall time.
        m_http.answer = [this](const HttpRequest&) -> Result<HttpResponse, HttpError> {
            m_clock.advance(1.234);
            return ok(m_answer);
        };
    }

    std::vector<AnalyticsEvent> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    ManualClock m_clock;
    ScriptedHttp m_http;
    SignedOutAccessTokenProvider m_tokens;
    std::string m_answer = R"({"result": "Guten Tag", "provider": "openAI"})";
    std::mutex m_mutex;
    std::vector<AnalyticsEvent> m_events;
    TextActionProcessor m_processor;
};

TEST_F(TextActionProcessorTest, DictatePassesTheTextThroughWithoutARequest) {
    for (const std::string text : {"", "hello there"}) {
        auto outcome = m_processor.processNow(text, ShortcutAction::dictate());
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(*outcome, (TextActionResult{text, {}, {}, {}, {}}));
    }
    EXPECT_TRUE(m_http.requests.empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(TextActionProcessorTest, TranslateSendsTheEnglishLanguageNameAndTracksCompletion) {
    auto outcome =
        m_processor.processNow("Good day", ShortcutAction::translate(TranslationLanguage("de")));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, (TextActionResult{"Guten Tag", TextActionProvider::openAI,
                                          TextActionRoute::backend, std::nullopt, 1234}));

    ASSERT_EQ(m_http.requests.size(), 1u);
    EXPECT_EQ(json::parse(m_http.requests[0].body),
              (json{{"action", "translate"}, {"text", "Good day"}, {"targetLanguage", "German"}}));

    const auto tracked = events();
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].name, "dictation_action_completed");
    EXPECT_EQ(tracked[0].properties, (AnalyticsProperties{
                                         {"action", std::string("translate")},
                                         {"target_language", std::string("de")},
                                         {"provider", std::string("openAI")},
                                         {"route", std::string("backend")},
                                         {"input_char_count", std::int64_t(8)},
                                         {"output_char_count", std::int64_t(9)},
                                         {"action_duration_ms", std::int64_t(1234)},
                                     }));
}

TEST_F(TextActionProcessorTest, StyleSendsTheRawStyleAndReportsPromptVersionAndMissingProvider) {
    m_answer = R"({"result": "Synergy!", "promptVersion": "2024-06"})";
    auto outcome = m_processor.processNow("\U0001F1E9\U0001F1EA",
                                          ShortcutAction::style(TextStyle::corporateBullshit));
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->provider);
    EXPECT_EQ(json::parse(m_http.requests[0].body), (json{{"action", "style"},
                                                          {"text", "\U0001F1E9\U0001F1EA"},
                                                          {"style", "corporateBullshit"}}));
    const auto tracked = events();
    ASSERT_EQ(tracked.size(), 1u);
    const auto& properties = tracked[0].properties;
    EXPECT_EQ(properties.at("provider"), AnalyticsValue(std::string("none")));
    EXPECT_EQ(properties.at("prompt_version"), AnalyticsValue(std::string("2024-06")));
    EXPECT_EQ(properties.at("style"), AnalyticsValue(std::string("corporateBullshit")));
    EXPECT_EQ(properties.at("input_char_count"), AnalyticsValue(std::int64_t(1))); // one flag
}

TEST_F(TextActionProcessorTest, FailureIsTrackedOnceAndPassedOnUnchanged) {
    m_http.answer = [this](const HttpRequest&) -> Result<HttpResponse, HttpError> {
        m_clock.advance(0.5);
        return HttpError{HttpErrorKind::ConnectivityFailure, "Could not connect.", 7};
    };
    auto outcome = m_processor.processNow("Hi", ShortcutAction::style(TextStyle::friendly));
    ASSERT_FALSE(outcome.ok());
    const auto expected = TextActionError::networkUnavailable(TextActionProvider::openAI);
    EXPECT_EQ(outcome.error().actionError, expected);

    const auto tracked = events();
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].name, "dictation_action_failed");
    EXPECT_EQ(tracked[0].properties, (AnalyticsProperties{
                                         {"action", std::string("style")},
                                         {"style", std::string("friendly")},
                                         {"reason", trimmed(expected.errorDescription())},
                                         {"input_char_count", std::int64_t(2)},
                                         {"action_duration_ms", std::int64_t(500)},
                                     }));
}

TEST_F(TextActionProcessorTest, CancellationIsNeverTracked) {
    std::stop_source early;
    early.request_stop();
    auto before =
        m_processor.processNow("Hi", ShortcutAction::style(TextStyle::friendly), early.get_token());
    ASSERT_FALSE(before.ok());
    EXPECT_TRUE(before.error().isCancellation());
    EXPECT_TRUE(m_http.requests.empty());

    // The answer has arrived, but the run was abandoned while it was on its way.
    std::stop_source late;
    m_http.answer = [&](const HttpRequest&) -> Result<HttpResponse, HttpError> {
        late.request_stop();
        return ok(m_answer);
    };
    auto after =
        m_processor.processNow("Hi", ShortcutAction::style(TextStyle::friendly), late.get_token());
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(after.error().isCancellation());
    EXPECT_FALSE(after.error().actionError);

    // The transport reports the stop itself.
    m_http.answer = [](const HttpRequest&) -> Result<HttpResponse, HttpError> {
        return HttpError{HttpErrorKind::Cancelled, "Cancelled.", 0};
    };
    auto during = m_processor.processNow("Hi", ShortcutAction::style(TextStyle::friendly));
    ASSERT_FALSE(during.ok());
    EXPECT_TRUE(during.error().isCancellation());

    EXPECT_TRUE(events().empty());
}

TEST_F(TextActionProcessorTest, AsynchronousCallDeliversOnTheResultQueueEvenWhenStopped) {
    ManualClock queueClock;
    ManualScheduler mainQueue(queueClock);
    ManualScheduler worker(queueClock);
    TextActionProcessor processor(
        std::make_unique<BackendTextActionClient>(m_http, m_tokens, "https://backend.example",
                                                  m_clock),
        [](AnalyticsEvent) {}, m_clock, &worker);
    std::vector<TextActionProcessor::Outcome> outcomes;
    auto collect = [&](TextActionProcessor::Outcome outcome) { outcomes.push_back(outcome); };

    processor.process("Good day", ShortcutAction::translate(TranslationLanguage("fr")), {},
                      mainQueue, collect);
    std::stop_source stopped;
    stopped.request_stop();
    processor.process("Hi", ShortcutAction::dictate(), stopped.get_token(), mainQueue, collect);

    EXPECT_EQ(mainQueue.pendingCount(), 0u); // the requests wait for the worker
    worker.runPending();
    EXPECT_EQ(mainQueue.pendingCount(), 2u);
    EXPECT_TRUE(outcomes.empty()); // nothing runs behind the main queue's back
    mainQueue.runPending();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].ok());
    EXPECT_TRUE(outcomes[1].error().isCancellation());
}

} // namespace
} // namespace tavren
