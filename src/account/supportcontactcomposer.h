#pragma once

#include "account/diagnosticreport.h"
#include "core/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

class BuildInfoSource;
class Clock;
class FolderPicker;
class LogRing;
class MailComposer;
class Clipboard;
class UrlOpener;

// Error codes of the support actions.
enum class SupportContactError {
    emailClientUnavailable,    // no mail application could be opened
    supportAddressUnavailable, // this build has no support address
    clipboardUnavailable,      // the address could not be put on the clipboard
};
Error makeError(SupportContactError error);

// The contact-support page's actions: an e-mail to support (with the diagnostic report attached
// through xdg-email when asked, else a mailto URL), copying the support address, and saving the
// report into a folder the user picks. Main thread.
class SupportContactComposer {
public:
    struct Services {
        MailComposer& mail;
        UrlOpener& urls;
        Clipboard& clipboard;
        FolderPicker& folders;
        const BuildInfoSource& build;
        const Clock& clock;
        const LogRing& logs;
        std::filesystem::path tempDir; // the private temporary folder
        std::int64_t pid;              // whose log lines the report carries
    };

    explicit SupportContactComposer(Services services);

    // The configured address exactly as configured; none when the build has none.
    std::optional<std::string> supportEmailAddress() const;

    // Answers once the mail application took the e-mail (main thread, possibly before it
    // returns), or with the report's write error, supportAddressUnavailable or
    // emailClientUnavailable; the page shows the error's description. A composer that fails,
    // at once or when its tool says so, falls back to the mailto URL.
    void openSupportEmail(std::string_view message, const SupportDiagnosticsInput& input,
                          bool attachesDiagnostics, std::function<void(Status)> done) const;
    // Fails with supportAddressUnavailable or clipboardUnavailable.
    Status copyEmailAddress(const SupportDiagnosticsInput& input) const;
    // Runs the folder dialog and writes the report there without a user message; a write failure
    // goes to `onError`, the written file's path to `onSaved`, a cancelled dialog does nothing
    // further.
    void saveLogs(const SupportDiagnosticsInput& input,
                  const std::function<void(const Error&)>& onError,
                  const std::function<void(const std::filesystem::path&)>& onSaved = {}) const;

    std::string emailSubject() const;
    std::string emailBody(std::string_view message, const SupportDiagnosticsInput& input) const;
    // mailto:<address>?subject=...&body=..., every field percent-encoded as UTF-8.
    static std::string mailtoUrl(std::string_view address, std::string_view subject,
                                 std::string_view body);

    // Writes the report into the temporary folder; returns its path.
    Result<std::filesystem::path> writeDiagnosticReport(std::string_view message,
                                                        const SupportDiagnosticsInput& input) const;
    Status writeDiagnosticReport(std::string_view message, const SupportDiagnosticsInput& input,
                                 const std::filesystem::path& file) const;

private:
    void openMailto(const std::string& address, const std::string& subject, const std::string& body,
                    std::function<void(Status)> done) const;

    Services m_services;
};

} // namespace tavren
