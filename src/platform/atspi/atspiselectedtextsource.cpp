#include "platform/atspi/atspiselectedtextsource.h"

#include "platform/atspi/atspifocusrecord.h"
#include "platform/atspi/atspireading.h"
#include "platform/atspi/atspitextchanges.h"

#include "core/diagnosticlog.h"
#include "core/serialexecutor.h"
#include "core/text.h"

#include <QDBusConnection>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace tavren {
namespace {

using atspi::SteadyClock;

const QString kConnectionName = QStringLiteral("tavren-atspi-reader");

// One worker thread makes every blocking call, for all sources of the process.
struct AtspiReader {
    AtspiFocusRecord focus;
    AtspiTextChanges textChanges;
    SerialExecutor worker{"app.tavren.atspi"};

    // Worker only: the private connection to the accessibility bus, made again when it dropped.
    // "unavailable" when there is no bus, "noAnswer" when its launcher did not tell in time.
    Result<QString> connection() {
        if (QDBusConnection(kConnectionName).isConnected())
            return kConnectionName;
        QDBusConnection::disconnectFromBus(kConnectionName);
        auto address = atspi::accessibilityBusAddress();
        if (!address.ok())
            return address.error();
        if (address->isEmpty())
            return atspi::unavailable("No accessibility bus");
        if (!QDBusConnection::connectToBus(*address, kConnectionName).isConnected())
            return atspi::unavailable("No accessibility bus");
        atspi::registerTypes();
        focus.listen(kConnectionName);
        textChanges.listen(kConnectionName);
        return kConnectionName;
    }

    Result<FocusedSelection> read(std::optional<std::int64_t> targetPid, int visitBudget,
                                  SteadyClock::time_point deadline) {
        // Reading any other application's selection would hand it text the user never chose.
        if (!targetPid)
            return atspi::unavailable("No target application");
        auto bus = connection();
        if (!bus.ok())
            return atspi::unavailable("No accessibility bus");
        return atspi::readSelection({*bus, focus, textChanges, visitBudget}, *targetPid, deadline);
    }

    FocusedElementReading readElement(std::int64_t targetPid, int count, int visitBudget,
                                      SteadyClock::time_point deadline,
                                      const std::function<void(const std::string&)>& named) {
        auto bus = connection();
        if (!bus.ok())
            return {{}, bus.error()};
        return atspi::readElement({*bus, focus, textChanges, visitBudget}, targetPid, count,
                                  deadline, named);
    }
};

AtspiReader& atspiReader() {
    // The log its jobs write to is made first, so that it outlives the worker at the end.
    atspi::accessibilityLog();
    // Never destroyed: at exit its thread may still wait for a call that will never return
    // (stopReadingForExit() came too late or not at all), and joining it would hang the exit.
    static AtspiReader* const reader = new AtspiReader;
    return *reader;
}

} // namespace

// The worker is the process's and outlives every source, so a read may end after its source
// is gone, and the caller's queue with it (the queue is destroyed right after the source at
// quit). Answers are posted under the mutex and only while the source lives.
struct AtspiSelectedTextSource::Impl {
    Impl(Scheduler& queue, int maxVisitedElements)
        : mainQueue(queue), visitBudget(maxVisitedElements),
          watches(std::make_unique<AtspiTextChangeWatches>(queue, atspiReader().textChanges)) {}
    Scheduler& mainQueue;
    const int visitBudget;
    std::mutex mutex;
    bool alive = true;
    // Main thread only; gone with the source, before any answer of the worker could reach it.
    std::unique_ptr<AtspiTextChangeWatches> watches;
};

AtspiSelectedTextSource::AtspiSelectedTextSource(Scheduler& mainQueue, int maxVisitedElements)
    : m_impl(std::make_shared<Impl>(mainQueue, maxVisitedElements)) {}

AtspiSelectedTextSource::~AtspiSelectedTextSource() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->alive = false;
    }
    m_impl->watches.reset();
}

namespace {

// Runs `read` on the worker and completes on the main queue with its answer, or with what
// `timedOut` gives at the timeout, whichever comes first; the other finds it done.
template <typename Answer>
void readOnWorker(const std::shared_ptr<AtspiSelectedTextSource::Impl>& impl, double timeoutSeconds,
                  std::function<Answer()> timedOut, std::function<void(Answer)> completion,
                  std::function<Answer(SteadyClock::time_point deadline)> read) {
    struct Pending {
        std::mutex mutex;
        std::function<void(Answer)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    auto complete = [pending](Answer answer) {
        std::function<void(Answer)> done;
        {
            std::lock_guard lock(pending->mutex);
            done = std::move(pending->completion);
            pending->completion = nullptr;
        }
        if (done)
            done(std::move(answer));
    };
    impl->mainQueue.postAfter(timeoutSeconds,
                              [complete, timedOut = std::move(timedOut)] { complete(timedOut()); });
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    atspiReader().worker.post([deadline, complete, impl, read = std::move(read)] {
        auto answer = std::make_shared<Answer>(read(deadline));
        std::lock_guard lock(impl->mutex);
        if (impl->alive)
            impl->mainQueue.post([complete, answer] { complete(std::move(*answer)); });
    });
}

// The element a reading has named so far, for its answer at the timeout: the worker may still
// wait for the application then.
class NamedElement {
public:
    void set(const std::string& element) {
        std::lock_guard lock(m_mutex);
        m_element = element;
    }
    std::string get() const {
        std::lock_guard lock(m_mutex);
        return m_element;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_element;
};

} // namespace

void AtspiSelectedTextSource::warmUp() {
    const Logger& log = atspi::accessibilityLog();
    atspiReader().worker.post([&log] {
        const auto started = SteadyClock::now();
        auto bus = atspiReader().connection();
        // The registry answers the first call of every walk: asked once now, it is up by then.
        if (bus.ok())
            atspi::askRegistry(*bus, started + std::chrono::seconds(2));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        log.info(concat("accessibility connection warmed connected=", bus.ok(),
                        " durationMs=", static_cast<long long>(elapsed.count())));
    });
}

void AtspiSelectedTextSource::readFocusedSelection(std::optional<std::int64_t> targetPid,
                                                   double timeoutSeconds,
                                                   SelectedTextSource::Completion completion) {
    readOnWorker<Result<FocusedSelection>>(
        m_impl, timeoutSeconds,
        [] {
            return Result<FocusedSelection>(
                atspi::unavailable("The focused application did not answer in time"));
        },
        std::move(completion),
        [targetPid, budget = m_impl->visitBudget](SteadyClock::time_point deadline) {
            return atspiReader().read(targetPid, budget, deadline);
        });
}

void AtspiSelectedTextSource::readInsertionContext(std::int64_t targetPid, int maxCharacters,
                                                   double timeoutSeconds,
                                                   InsertionContextSource::Completion completion) {
    readFocusedElement(targetPid, maxCharacters, timeoutSeconds,
                       [completion = std::move(completion)](FocusedElementReading reading) {
                           completion(std::move(reading.context));
                       });
}

void AtspiSelectedTextSource::readFocusedElement(
    std::int64_t targetPid, int maxCharacters, double timeoutSeconds,
    std::function<void(FocusedElementReading)> completion) {
    auto named = std::make_shared<NamedElement>();
    readOnWorker<FocusedElementReading>(
        m_impl, timeoutSeconds,
        [named] {
            return FocusedElementReading{
                named->get(), atspi::noAnswer("The focused application did not answer in time")};
        },
        std::move(completion),
        [named, targetPid, maxCharacters,
         budget = m_impl->visitBudget](SteadyClock::time_point deadline) {
            return atspiReader().readElement(
                targetPid, maxCharacters, budget, deadline,
                [named](const std::string& element) { named->set(element); });
        });
}

std::uint64_t AtspiSelectedTextSource::watchTextChange(std::int64_t, std::string element,
                                                       double timeoutSeconds, ChangeWatched done) {
    // Followed at once, so that no report is missed while the worker is busy with a reading.
    const std::uint64_t watch = m_impl->watches->watch(element, timeoutSeconds, std::move(done));
    atspiReader().worker.post([impl = m_impl, watch] {
        AtspiReader& reader = atspiReader();
        if (reader.connection().ok() && reader.textChanges.listening())
            return;
        std::lock_guard lock(impl->mutex);
        if (impl->alive)
            impl->mainQueue.post([impl, watch] {
                if (impl->watches)
                    impl->watches->end(watch, false);
            });
    });
    return watch;
}

void AtspiSelectedTextSource::stopReadingForExit() {
    atspi::abandonReadings();
    const auto started = SteadyClock::now();
    const bool ended = atspiReader().worker.stopWithin(kStopWait);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
    atspi::accessibilityLog().notice(
        concat("accessibility reader stopped ended=", ended,
               " durationMs=", static_cast<long long>(elapsed.count())));
}

void AtspiSelectedTextSource::cancelWatch(std::uint64_t watch) {
    m_impl->watches->cancel(watch);
}

} // namespace tavren
