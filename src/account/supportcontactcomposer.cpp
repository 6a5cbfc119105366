#include "account/supportcontactcomposer.h"

#include "core/appbuild.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/clipboard.h"
#include "platform/folderpicker.h"
#include "platform/mailcomposer.h"
#include "platform/urlopener.h"

#include <system_error>

namespace fs = std::filesystem;

namespace tavren {

Error makeError(SupportContactError error) {
    switch (error) {
    case SupportContactError::emailClientUnavailable:
        return Error::make("SupportContactError", "emailClientUnavailable",
                           L10n::localizedString("contact.emailOpenFailed"));
    case SupportContactError::supportAddressUnavailable:
        return Error::make("SupportContactError", "supportAddressUnavailable",
                           L10n::localizedString("contact.supportAddressUnavailable"));
    case SupportContactError::clipboardUnavailable:
        return Error::make("SupportContactError", "clipboardUnavailable",
                           L10n::localizedString("contact.copyFailed"));
    }
    return Error::make("SupportContactError", "unknown", {});
}

SupportContactComposer::SupportContactComposer(Services services)
    : m_services(std::move(services)) {}

std::optional<std::string> SupportContactComposer::supportEmailAddress() const {
    auto address = m_services.build.value(kSupportEmailKey);
    if (!address || address->empty())
        return std::nullopt;
    return address;
}

std::string SupportContactComposer::emailSubject() const {
    return L10n::localizedString("contact.mailSubject");
}

std::string SupportContactComposer::emailBody(std::string_view message,
                                              const SupportDiagnosticsInput& input) const {
    auto text = trimmed(message);
    std::vector<std::string> lines{text.empty() ? L10n::localizedString("contact.messageTemplate")
                                                : std::move(text),
                                   "", "---", L10n::localizedString("contact.debugInfoTitle")};
    for (auto& line : diagnosticSummary(input))
        lines.push_back(std::move(line));
    return joinedLines(lines);
}

namespace {

// RFC 3986 unreserved characters pass; everything else, UTF-8 byte by byte, is %XX. "+" in a
// query is not a space for mail applications, so spaces are %20 as well.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {}) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' ||
                                alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos;
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// The file system's own words (the call, the reason, the file's name) only as the detail.
Error reportWriteFailed(const Error& error) {
    return Error::make(error.typeName, error.code,
                       L10n::formattedString(l10nKey("contact.reportWriteFailedWithDetail"),
                                             {error.localizedDescription}));
}

} // namespace

std::string SupportContactComposer::mailtoUrl(std::string_view address, std::string_view subject,
                                              std::string_view body) {
    return concat("mailto:", percentEncoded(address, "@+"), "?subject=", percentEncoded(subject),
                  "&body=", percentEncoded(body));
}

Status SupportContactComposer::writeDiagnosticReport(std::string_view message,
                                                     const SupportDiagnosticsInput& input,
                                                     const fs::path& file) const {
    const auto logLines = recentLogLines(m_services.logs, m_services.clock.now(), m_services.pid);
    const auto lines = diagnosticReportLines(message, input, m_services.clock.now(), logLines);
    if (auto written = writeFileAtomically(file, joinedLines(lines), 0600); !written)
        return reportWriteFailed(written.error());
    DiagnosticLog::support().info(concat(
        "diagnostic report written path=", file.filename().string(), " lineCount=", lines.size()));
    return Status::success();
}

Result<fs::path>
SupportContactComposer::writeDiagnosticReport(std::string_view message,
                                              const SupportDiagnosticsInput& input) const {
    if (m_services.tempDir.empty())
        return Error::make("FileError", "noTemporaryFolder",
                           L10n::localizedString("contact.reportWriteFailed"));
    if (auto ready = Paths::ensurePrivateDir(m_services.tempDir); !ready)
        return reportWriteFailed(ready.error());
    const auto file = m_services.tempDir / diagnosticReportFileName(m_services.clock.now());
    if (auto written = writeDiagnosticReport(message, input, file); !written)
        return written.error();
    return file;
}

void SupportContactComposer::openMailto(const std::string& address, const std::string& subject,
                                        const std::string& body,
                                        std::function<void(Status)> done) const {
    m_services.urls.openUrl(mailtoUrl(address, subject, body), [done](const Status& opened) {
        if (!opened) {
            done(makeError(SupportContactError::emailClientUnavailable));
            return;
        }
        DiagnosticLog::support().info("support email opened route=mailto attachment=false");
        done(Status::success());
    });
}

void SupportContactComposer::openSupportEmail(std::string_view message,
                                              const SupportDiagnosticsInput& input,
                                              bool attachesDiagnostics,
                                              std::function<void(Status)> done) const {
    const auto& log = DiagnosticLog::support();
    log.info(concat("support email requested attachDiagnostics=", attachesDiagnostics,
                    " messageChars=", characterCount(message),
                    " signedIn=", input.backendAccountIsSignedIn));
    const auto address = supportEmailAddress();
    if (!address) {
        done(makeError(SupportContactError::supportAddressUnavailable));
        return;
    }
    auto subject = emailSubject();
    auto body = emailBody(message, input);
    if (!attachesDiagnostics) {
        openMailto(*address, subject, body, std::move(done));
        return;
    }
    auto report = writeDiagnosticReport(message, input);
    if (!report) {
        done(report.error());
        return;
    }
    // The composer answers when its tool has said whether the mail application took the draft.
    m_services.mail.compose({*address, subject, body, *report}, [this, address = *address, subject,
                                                                 body, done = std::move(done)](
                                                                    const Status& shared) {
        if (shared) {
            DiagnosticLog::support().info(
                "support email opened route=sharing_service attachment=true");
            done(Status::success());
            return;
        }
        DiagnosticLog::support().error("support email sharing_service_unavailable fallback=mailto");
        openMailto(address, subject, body, done);
    });
}

Status SupportContactComposer::copyEmailAddress(const SupportDiagnosticsInput& input) const {
    DiagnosticLog::support().info(
        concat("support email address copied signedIn=", input.backendAccountIsSignedIn));
    const auto address = supportEmailAddress();
    if (!address)
        return makeError(SupportContactError::supportAddressUnavailable);
    // Not emptied first: a clipboard manager refills an empty clipboard at once, and the
    // address would then be refused.
    if (!m_services.clipboard.setString(*address))
        return makeError(SupportContactError::clipboardUnavailable);
    return Status::success();
}

void SupportContactComposer::saveLogs(
    const SupportDiagnosticsInput& input, const std::function<void(const Error&)>& onError,
    const std::function<void(const std::filesystem::path&)>& onSaved) const {
    const auto& log = DiagnosticLog::support();
    log.info(concat("support logs directory requested signedIn=", input.backendAccountIsSignedIn));
    const FolderPickerRequest request{L10n::localizedString("contact.saveLogsTitle"),
                                      L10n::localizedString("contact.saveLogsPrompt"),
                                      L10n::localizedString("contact.saveLogsMessage")};
    log.info("support logs directory picker presenting");
    const auto picked = m_services.folders.pickFolder(request);
    log.info(concat("support logs directory picker completed response=", picked.response));
    if (!picked.folder) {
        log.info("support logs directory cancelled");
        return;
    }
    const auto file = *picked.folder / diagnosticReportFileName(m_services.clock.now());
    if (auto written = writeDiagnosticReport("", input, file); !written) {
        log.error(concat("support logs save failed reason=", written.error().analyticsReason()));
        if (onError)
            onError(written.error());
        return;
    }
    log.info(concat("support logs saved path=", file.filename().string()));
    if (onSaved)
        onSaved(file);
}

} // namespace tavren
