#pragma once

#include "core/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the Contact support page decides without drawing anything. The page only renders it and
// forwards the user's gestures.

namespace tavren {

class Scheduler;

// The page's state and actions. The send runs one main-queue turn later, so the working state is
// drawn before the mail application is started, and works until the send answers (the mail
// application took the e-mail, or why not); it sends what the page held when the button was
// pressed.
class SupportPageController {
public:
    static constexpr double kCopiedMarkerSeconds = 1.4;

    struct Actions {
        // Answers through `done` once, possibly before it returns.
        std::function<void(const std::string& message, bool attachesDiagnostics,
                           std::function<void(Status)> done)>
            send;
        std::function<Status()> copyAddress;
        // Runs the folder dialog; a write failure goes to `onError`, the written file's path to
        // `onSaved`, a cancel does nothing.
        std::function<void(const std::function<void(const Error&)>& onError,
                           const std::function<void(const std::string& path)>& onSaved)>
            saveLogs;
    };

    SupportPageController(Actions actions, Scheduler& mainQueue);
    ~SupportPageController();
    SupportPageController(const SupportPageController&) = delete;
    SupportPageController& operator=(const SupportPageController&) = delete;

    // Called on every change of state the page draws.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    bool attachesLogs() const { return m_attachesLogs; }
    void setAttachesLogs(bool attaches);
    bool sendIsWorking() const { return m_sendIsWorking; }
    bool emailWasCopied() const { return m_emailWasCopied; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    // Where the last save wrote the report, so the page can say where to find it.
    const std::optional<std::string>& savedReportPath() const { return m_savedReportPath; }
    void dismissError();

    void send();
    void copyAddress();
    void saveLogs();

private:
    void changed();
    void fail(const Error& error);

    Actions m_actions;
    Scheduler& m_mainQueue;
    std::function<void()> m_onChange;
    std::string m_message;
    bool m_attachesLogs = true;
    bool m_sendIsWorking = false;
    bool m_emailWasCopied = false;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_savedReportPath;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
