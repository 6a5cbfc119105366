#pragma once

#include "account/supportcontactcomposer.h"
#include "core/result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tavren::test {

// The composer's answer to a support e-mail, for composers whose openers answer before
// openSupportEmail returns (fakes, or a scheduler run to its end).
inline Status sent(const SupportContactComposer& composer, std::string_view message,
                   const SupportDiagnosticsInput& input, bool attach) {
    std::optional<Status> answer;
    composer.openSupportEmail(message, input, attach, [&](Status status) { answer = status; });
    EXPECT_TRUE(answer.has_value()) << "no answer yet";
    return answer.value_or(Status(Error::make("Test", "noAnswer", {})));
}

} // namespace tavren::test
