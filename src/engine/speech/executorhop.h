#pragma once

#include "core/serialexecutor.h"

#include <future>
#include <type_traits>

namespace tavren {

// Runs `work` on `executor` and waits for its result: how one serialised executor asks
// another for something it owns. Runs inline when already on that executor. The target must
// never wait on the caller's executor in turn, and must outlive the call.
template <typename F>
auto runOnExecutor(SerialExecutor& executor, F&& work) -> std::invoke_result_t<F&> {
    if (executor.isCurrentThread())
        return work();
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(work));
    auto result = task.get_future();
    executor.post([&task] { task(); });
    return result.get();
}

} // namespace tavren
