#include "platform/atspi/atspiselectedtextsource.h"

#include "core/error.h"
#include "core/serialexecutor.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <atspi/atspi.h>

namespace tavren {
namespace {

// Per-call D-Bus timeout of the worker, in milliseconds.
constexpr int kCallTimeoutMs = 300;

Error unavailable(const char* why) {
    return Error::make("SelectedTextSourceError", "unavailable", why);
}

// Owns one reference; frees GErrors the library hands back.
struct Ref {
    AtspiAccessible* object = nullptr;
    explicit Ref(AtspiAccessible* o = nullptr) : object(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object(other.object) { other.object = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    ~Ref() {
        if (object)
            g_object_unref(object);
    }
};

void clearError(GError*& error) {
    if (error)
        g_error_free(error);
    error = nullptr;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

int childCount(AtspiAccessible* object) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(object, &error);
    const bool failed = error != nullptr;
    clearError(error);
    return failed ? 0 : count;
}

Ref childAt(AtspiAccessible* object, int index) {
    GError* error = nullptr;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, index, &error);
    clearError(error);
    return Ref(child);
}

// Depth-first search for the focused element below `root`, visiting only shown elements.
Ref findFocused(AtspiAccessible* root, int& budget) {
    if (--budget < 0)
        return Ref();
    if (hasState(root, ATSPI_STATE_FOCUSED))
        return Ref(g_object_ref(root));
    const int count = childCount(root);
    for (int i = 0; i < count && budget > 0; ++i) {
        Ref child = childAt(root, i);
        if (!child.object || !hasState(child.object, ATSPI_STATE_SHOWING))
            continue;
        if (Ref found = findFocused(child.object, budget); found.object)
            return found;
    }
    return Ref();
}

SelectionCandidate readCandidate(AtspiAccessible* object) {
    SelectionCandidate candidate;
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text)
        return candidate;
    GError* error = nullptr;
    const int selections = atspi_text_get_n_selections(text, &error);
    if (error)
        clearError(error);
    for (int i = 0; i < selections; ++i) {
        AtspiRange* range = atspi_text_get_selection(text, i, &error);
        clearError(error);
        if (!range)
            continue;
        if (range->end_offset > range->start_offset) {
            candidate.hasNonEmptySelectionRange = true;
            gchar* chars =
                atspi_text_get_text(text, range->start_offset, range->end_offset, &error);
            clearError(error);
            if (chars) {
                candidate.selectedTexts.emplace_back(chars);
                g_free(chars);
            }
        }
        g_free(range);
    }
    g_object_unref(text);
    return candidate;
}

// The focused element, its selected children, then its children; no element twice.
std::vector<Ref> collectCandidates(AtspiAccessible* focused) {
    std::vector<Ref> out;
    auto add = [&out](Ref ref) {
        if (!ref.object || out.size() >= FocusedSelection::kMaxCandidates)
            return;
        for (const auto& existing : out) {
            if (existing.object == ref.object)
                return; // libatspi hands out one object per element
        }
        out.push_back(std::move(ref));
    };
    add(Ref(g_object_ref(focused)));
    if (AtspiSelection* selection = atspi_accessible_get_selection_iface(focused)) {
        GError* error = nullptr;
        const int count = atspi_selection_get_n_selected_children(selection, &error);
        clearError(error);
        for (int i = 0; i < count && out.size() < FocusedSelection::kMaxCandidates; ++i) {
            add(Ref(atspi_selection_get_selected_child(selection, i, &error)));
            clearError(error);
        }
        g_object_unref(selection);
    }
    const int count = childCount(focused);
    for (int i = 0; i < count && out.size() < FocusedSelection::kMaxCandidates; ++i)
        add(childAt(focused, i));
    return out;
}

// libatspi keeps process-wide state and is not thread-safe: one worker thread owns it for the
// whole process, whatever the number of sources.
struct AtspiLibrary {
    SerialExecutor worker{"app.tavren.atspi"};
    // Worker only.
    bool initialised = false;
    bool usable = false;
    GMainContext* context = nullptr;

    // Worker only. Connecting fails for good when there is no accessibility bus: after a
    // failed start libatspi aborts the process on the next call, so it is never called again.
    bool ensureLibrary() {
        if (initialised)
            return usable;
        initialised = true;
        if (!atspi_get_a11y_bus())
            return false;
        if (atspi_init() > 1)
            return false;
        context = g_main_context_new();
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        usable = true;
        return true;
    }

    Result<FocusedSelection> read(std::optional<std::int64_t> targetPid) {
        if (!ensureLibrary())
            return unavailable("No accessibility bus");
        Ref desktop(atspi_get_desktop(0));
        if (!desktop.object)
            return unavailable("No accessibility desktop");
        int budget = AtspiSelectedTextSource::kMaxVisitedElements;
        bool pidMatched = false;
        Ref focused = findFocusedInApps(desktop.object, targetPid, budget, pidMatched);
        // An application in a sandbox reports the process id of its own namespace: when no
        // application has the target's id, the active window of any application will do.
        if (!focused.object && targetPid && !pidMatched)
            focused = findFocusedInApps(desktop.object, std::nullopt, budget, pidMatched);
        if (!focused.object)
            return unavailable("No focused element");
        FocusedSelection selection;
        for (const auto& candidate : collectCandidates(focused.object))
            selection.candidates.push_back(readCandidate(candidate.object));
        return selection;
    }

    // The focused element inside an active window of the applications (those of `pid` only,
    // when given).
    Ref findFocusedInApps(AtspiAccessible* desktop, std::optional<std::int64_t> pid, int& budget,
                          bool& pidMatched) {
        const int apps = childCount(desktop);
        for (int i = 0; i < apps && budget > 0; ++i) {
            Ref app = childAt(desktop, i);
            if (!app.object)
                continue;
            // Nothing here listens to the bus's change events, so cached state would be stale.
            atspi_accessible_set_cache_mask(app.object, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app.object);
            if (pid) {
                GError* error = nullptr;
                const guint appPid = atspi_accessible_get_process_id(app.object, &error);
                const bool failed = error != nullptr;
                clearError(error);
                if (failed || static_cast<std::int64_t>(appPid) != *pid)
                    continue;
                pidMatched = true;
            }
            // Only the active window holds the keyboard focus.
            const int windows = childCount(app.object);
            for (int w = 0; w < windows && budget > 0; ++w) {
                Ref window = childAt(app.object, w);
                if (!window.object || !hasState(window.object, ATSPI_STATE_ACTIVE))
                    continue;
                if (Ref found = findFocused(window.object, budget); found.object)
                    return found;
            }
        }
        return Ref();
    }
};

AtspiLibrary& atspiLibrary() {
    static AtspiLibrary library;
    return library;
}

} // namespace

struct AtspiSelectedTextSource::Impl {
    Scheduler& mainQueue;
};

AtspiSelectedTextSource::AtspiSelectedTextSource(Scheduler& mainQueue)
    : m_impl(std::make_shared<Impl>(Impl{mainQueue})) {}

AtspiSelectedTextSource::~AtspiSelectedTextSource() = default;

void AtspiSelectedTextSource::readFocusedSelection(std::optional<std::int64_t> targetPid,
                                                   double timeoutSeconds, Completion completion) {
    struct Pending {
        std::mutex mutex;
        Completion completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    // Whichever comes first, the answer or the timeout, completes; the other finds it done.
    auto complete = [pending](Result<FocusedSelection> result) {
        Completion done;
        {
            std::lock_guard lock(pending->mutex);
            done = std::move(pending->completion);
            pending->completion = nullptr;
        }
        if (done)
            done(std::move(result));
    };
    Scheduler& mainQueue = m_impl->mainQueue;
    mainQueue.postAfter(timeoutSeconds, [complete] {
        complete(unavailable("The focused application did not answer in time"));
    });
    // The main queue outlives every source (it is the application's own).
    atspiLibrary().worker.post([targetPid, complete, &mainQueue] {
        auto result = std::make_shared<Result<FocusedSelection>>(atspiLibrary().read(targetPid));
        mainQueue.post([complete, result] { complete(std::move(*result)); });
    });
}

} // namespace tavren
