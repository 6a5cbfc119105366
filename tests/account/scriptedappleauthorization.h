#pragma once

#include "account/applesignin.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tavren::test {

// The system's Sign in with Apple dialog: keeps each request until the test answers it.
class ScriptedAppleAuthorization final : public AppleAuthorizationProvider {
public:
    std::unique_ptr<AppleAuthorizationRequest> start(const AppleIdAuthorizationRequest& request,
                                                     Completion completion) override {
        requests.push_back(request);
        completions.push_back(std::move(completion));
        return std::make_unique<AppleAuthorizationRequest>();
    }
    // Answers the oldest request still open.
    void answer(AppleAuthorizationOutcome outcome) {
        auto completion = std::move(completions.front());
        completions.pop_front();
        completion(std::move(outcome));
    }
    std::vector<AppleIdAuthorizationRequest> requests;
    std::deque<Completion> completions;
};

} // namespace tavren::test
