#include "account/textactionprocessor.h"

#include "core/analytics.h"
#include "core/diagnosticlog.h"
#include "core/serialexecutor.h"
#include "core/text.h"
#include "core/translationlanguage.h"

namespace tavren {

namespace {

std::string_view kindName(const ShortcutAction& action) {
    return rawValue(action.kind());
}

std::string_view providerLabel(const std::optional<TextActionProvider>& provider) {
    return provider ? rawValue(*provider) : std::string_view("none");
}

std::string_view routeLabel(const std::optional<TextActionRoute>& route) {
    return route ? rawValue(*route) : std::string_view("none");
}

} // namespace

TextActionProcessor::TextActionProcessor(std::unique_ptr<BackendTextActionClient> client,
                                         TrackEvent track, const Clock& clock, Scheduler* worker)
    : m_client(std::move(client)), m_track(std::move(track)), m_clock(clock),
      m_logger(std::make_unique<Logger>("TextAction")),
      m_ownExecutor(worker ? nullptr : std::make_unique<SerialExecutor>("app.tavren.text-action")),
      m_worker(worker ? worker : m_ownExecutor.get()) {
    if (!m_track)
        m_track = [](AnalyticsEvent event) { Analytics::shared().track(std::move(event)); };
}

// The executor goes first: its thread may still be running a job that uses the members.
TextActionProcessor::~TextActionProcessor() {
    m_ownExecutor.reset();
}

void TextActionProcessor::process(std::string text, ShortcutAction action, std::stop_token stop,
                                  Scheduler& resultQueue, std::function<void(Outcome)> done) {
    m_worker->post([this, text = std::move(text), action = std::move(action), stop, &resultQueue,
                    done = std::move(done)]() mutable {
        auto outcome = std::make_shared<Outcome>(processNow(text, action, stop));
        resultQueue.post([done = std::move(done), outcome] { done(std::move(*outcome)); });
    });
}

TextActionProcessor::Outcome TextActionProcessor::processNow(const std::string& text,
                                                             const ShortcutAction& action,
                                                             std::stop_token stop) {
    if (stop.stop_requested())
        return TextActionFailure::cancellation();
    DiagnosticLog::ai().info(concat("text action process started action=", kindName(action),
                                    " inputChars=", characterCount(text)));

    BackendTextActionRequest request;
    request.text = text;
    switch (action.kind()) {
    case ShortcutAction::Kind::dictate:
        return TextActionResult{text, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    case ShortcutAction::Kind::translate:
        request.action = "translate";
        request.targetLanguage = action.targetLanguage()->localizedName("en");
        break;
    case ShortcutAction::Kind::style:
        request.action = "style";
        request.style = std::string(rawValue(*action.textStyle()));
        break;
    }

    const auto startedAt = m_clock.now();
    auto outcome = m_client->performTextAction(request, stop);
    if (!outcome.ok()) {
        if (!outcome.error().isCancellation())
            trackActionFailed(action, text, outcome.error(), startedAt);
        return outcome;
    }
    // An answer that arrives after the run was abandoned is dropped, untracked.
    if (stop.stop_requested())
        return TextActionFailure::cancellation();

    auto result = std::move(outcome.value());
    const auto duration = millisecondsBetween(startedAt, m_clock.now());
    result.actionDurationMilliseconds = duration;
    trackActionCompleted(action, text, result, duration);
    return result;
}

void TextActionProcessor::trackActionCompleted(const ShortcutAction& action,
                                               const std::string& inputText,
                                               const TextActionResult& result,
                                               std::int64_t durationMilliseconds) {
    const auto inputChars = characterCount(inputText);
    const auto outputChars = characterCount(result.text);
    AnalyticsInputs properties{
        {"provider", providerLabel(result.provider)},
        {"route", routeLabel(result.route)},
        {"input_char_count", inputChars},
        {"output_char_count", outputChars},
        {"action_duration_ms", durationMilliseconds},
    };
    if (result.promptVersion)
        properties.emplace("prompt_version", *result.promptVersion);

    DiagnosticLog::ai().info(concat("text action completed action=", kindName(action),
                                    " provider=", providerLabel(result.provider),
                                    " route=", routeLabel(result.route), " inputChars=", inputChars,
                                    " outputChars=", outputChars,
                                    " durationMs=", durationMilliseconds,
                                    " promptVersion=", result.promptVersion.value_or("none")));

    AnalyticsEvent event("dictation_action_completed", properties);
    event.merge(action.analyticsProperties());
    m_track(std::move(event));
}

void TextActionProcessor::trackActionFailed(const ShortcutAction& action,
                                            const std::string& inputText,
                                            const TextActionFailure& failure, WallTime startedAt) {
    const auto reason = failure.analyticsReason();
    const auto inputChars = characterCount(inputText);
    const auto duration = millisecondsBetween(startedAt, m_clock.now());
    m_logger->error(concat("Text action failed action=", kindName(action), " reason=", reason));
    DiagnosticLog::ai().error(concat("text action failed action=", kindName(action), " reason=",
                                     reason, " inputChars=", inputChars, " durationMs=", duration));

    AnalyticsEvent event("dictation_action_failed", {
                                                        {"reason", reason},
                                                        {"input_char_count", inputChars},
                                                        {"action_duration_ms", duration},
                                                    });
    event.merge(action.analyticsProperties());
    m_track(std::move(event));
}

} // namespace tavren
