#pragma once

#include "core/scheduler.h"
#include "platform/insertioncontextsource.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavren {

// Answers with a scripted context of the insertion point (or an error) on the main queue, as
// the real source does. setAnswerDelay plays an application that answers slowly: a reading
// whose timeout comes first ends with the "noAnswer" error then; setHangs(true) plays one that
// never answers. setElement names the element the readings are of. Text changes are reported
// only once a test says elements report them (setReportsChanges), and then only when it plays
// one (changeText).
class FakeInsertionContextSource final : public InsertionContextSource {
public:
    explicit FakeInsertionContextSource(Scheduler& mainQueue) : m_mainQueue(mainQueue) {}

    void readInsertionContext(std::int64_t targetPid, int maxCharacters, double timeoutSeconds,
                              Completion completion) override {
        readFocusedElement(targetPid, maxCharacters, timeoutSeconds,
                           [completion = std::move(completion)](FocusedElementReading reading) {
                               completion(std::move(reading.context));
                           });
    }

    void readFocusedElement(std::int64_t targetPid, int /*maxCharacters*/, double timeoutSeconds,
                            std::function<void(FocusedElementReading)> completion) override {
        m_pids.push_back(targetPid);
        if (m_answerDelay > timeoutSeconds) {
            m_mainQueue.postAfter(timeoutSeconds, [completion = std::move(completion),
                                                   element = m_namedWithoutAnswer] {
                completion({element, noAnswer()});
            });
            return;
        }
        auto result = m_result;
        if (result.ok())
            result->element = m_element;
        auto answer = [completion = std::move(completion), result = std::move(result),
                       element = m_element] {
            completion({element, result});
        };
        if (m_answerDelay > 0)
            m_mainQueue.postAfter(m_answerDelay, std::move(answer));
        else
            m_mainQueue.post(std::move(answer));
    }

    std::uint64_t watchTextChange(std::int64_t /*targetPid*/, std::string element,
                                  double timeoutSeconds, ChangeWatched done) override {
        const std::uint64_t id = ++m_lastWatch;
        if (!m_reportsChanges) {
            m_mainQueue.post([done = std::move(done)] { done(false); });
            return id;
        }
        auto shared = std::make_shared<ChangeWatched>(std::move(done));
        m_watches.push_back({id, std::move(element), shared});
        m_mainQueue.postAfter(timeoutSeconds, [shared] {
            if (auto waiting = std::exchange(*shared, {}))
                waiting(false);
        });
        return id;
    }
    void cancelWatch(std::uint64_t watch) override {
        for (auto& w : m_watches) {
            if (w.id == watch)
                *w.done = {};
        }
        forget(watch);
    }

    void warmUp() override { ++m_warmUps; }

    // Whether elements report their text changes (else every watch answers false at once).
    void setReportsChanges(bool reports) { m_reportsChanges = reports; }
    // The element's text changed: every watch of it is told, on the next turn.
    void changeText(const std::string& element) {
        for (auto& w : m_watches) {
            if (w.element != element || !*w.done)
                continue;
            m_mainQueue.post([done = std::exchange(*w.done, {})] { done(true); });
        }
        std::erase_if(m_watches, [](const Watch& w) { return !*w.done; });
    }
    // How many watches are waiting.
    std::size_t watchesWaiting() const {
        return static_cast<std::size_t>(std::count_if(
            m_watches.begin(), m_watches.end(), [](const Watch& w) { return bool(*w.done); }));
    }

    // As the real source tells it: text the field shows, never an embedded object's placeholder
    // (U+FFFC); a rich editor is read as the text of its paragraph, or "unavailable".
    void setResult(Result<InsertionContext> result) { m_result = std::move(result); }
    // The text before the insertion point, nothing after it.
    void setBefore(std::string before) { m_result = InsertionContext{std::move(before), {}}; }
    // Seconds each reading takes to answer.
    void setAnswerDelay(double seconds) { m_answerDelay = seconds; }
    void setHangs(bool hangs) {
        m_answerDelay = hangs ? std::numeric_limits<double>::infinity() : 0;
    }
    // The focused element the readings are of. `withoutAnswer`: a reading that does not answer
    // still names it (the application reported its focus before it went busy).
    void setElement(std::string element, bool withoutAnswer = false) {
        m_element = element;
        m_namedWithoutAnswer = withoutAnswer ? std::move(element) : std::string();
    }
    const std::vector<std::int64_t>& requestedPids() const { return m_pids; }
    int warmUps() const { return m_warmUps; }

    // No focused element with text (or no accessibility bus): an answer.
    static Error unavailable() {
        return Error::make("InsertionContextSourceError", kUnavailable, "No accessible caret");
    }
    static Error noAnswer() {
        return Error::make("InsertionContextSourceError", kNoAnswer,
                           "The focused application did not answer in time");
    }

private:
    struct Watch {
        std::uint64_t id;
        std::string element;
        std::shared_ptr<ChangeWatched> done;
    };
    void forget(std::uint64_t id) {
        std::erase_if(m_watches, [id](const Watch& w) { return w.id == id; });
    }
    Scheduler& m_mainQueue;
    bool m_reportsChanges = false;
    std::uint64_t m_lastWatch = 0;
    std::vector<Watch> m_watches;
    Result<InsertionContext> m_result = unavailable();
    double m_answerDelay = 0;
    std::string m_element;
    std::string m_namedWithoutAnswer;
    int m_warmUps = 0;
    std::vector<std::int64_t> m_pids;
};

} // namespace tavren
