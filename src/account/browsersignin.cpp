#include "account/browsersignin.h"

#include "account/pkce.h"
#include "account/redaction.h"
#include "account/supabaseauthclient.h"
#include "account/supabaseautherror.h"
#include "account/supabaseauthresponse.h"
#include "core/l10n.h"
#include "core/text.h"
#include "platform/urlopener.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>

namespace tavren {

namespace {

constexpr std::string_view kCallbackScheme = "tavren";
constexpr std::string_view kCallbackHost = "auth";
constexpr std::string_view kCallbackPath = "/callback";

// Percent escapes decoded; the text as written when an escape is malformed or the result is
// not UTF-8. "+" stays "+".
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return text;
        unsigned value = 0;
        const auto* begin = text.data() + i + 1;
        const auto [end, ec] = std::from_chars(begin, begin + 2, value, 16);
        if (ec != std::errc() || end != begin + 2)
            return text;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    const auto bytes = QByteArray::fromStdString(out);
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return text;
    return out;
}

// Compares in time that depends on the lengths only, so the nonce cannot be found by timing.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The service's text is outside input: the user reads our localised error, the text only as a
// detail, cut and with its control characters escaped, as it then also reaches the log.
Error serviceRefusal(const std::string& serviceText) {
    return SupabaseAuthError::requestFailed(
               L10n::formattedString("auth.error.signInRefused", {escapedOutsideText(serviceText)}))
        .toError();
}

const std::string* param(const std::map<std::string, std::string>& params, const char* name) {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

// Whether the URL is tavren://auth/callback, with any query or fragment.
bool isCallbackUrl(std::string_view url) {
    const auto schemeEnd = url.find(':');
    if (schemeEnd == std::string_view::npos || url.substr(0, schemeEnd) != kCallbackScheme)
        return false;
    auto rest = url.substr(schemeEnd + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    const auto pathStart = rest.find_first_of("/?#");
    const auto host = rest.substr(0, pathStart);
    if (host.size() != kCallbackHost.size() ||
        !std::equal(host.begin(), host.end(), kCallbackHost.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return false;
    if (pathStart == std::string_view::npos)
        return false;
    const auto afterHost = rest.substr(pathStart);
    return afterHost.substr(0, afterHost.find_first_of("?#")) == kCallbackPath;
}

} // namespace

std::string_view rawValue(SupabaseOAuthProvider provider) {
    return provider == SupabaseOAuthProvider::google ? "google" : "apple";
}

std::string_view rawValue(CallbackRefusal refusal) {
    switch (refusal) {
    case CallbackRefusal::notSignInCallback:
        return "not_sign_in_callback";
    case CallbackRefusal::noPendingSignIn:
        return "no_pending_sign_in";
    case CallbackRefusal::expired:
        return "sign_in_expired";
    case CallbackRefusal::carriesTokens:
        return "carries_tokens";
    case CallbackRefusal::unknownAttempt:
        return "unknown_attempt";
    }
    return "unknown";
}

std::map<std::string, std::string> callbackParameters(std::string_view url) {
    std::map<std::string, std::string> params;
    const auto hash = url.find('#');
    const auto beforeFragment = url.substr(0, hash);
    const auto question = beforeFragment.find('?');
    const auto query = question == std::string_view::npos ? std::string_view()
                                                          : beforeFragment.substr(question + 1);
    const auto fragment =
        hash == std::string_view::npos ? std::string_view() : url.substr(hash + 1);
    for (auto part : {query, fragment}) {
        while (!part.empty()) {
            const auto amp = part.find('&');
            const auto item = part.substr(0, amp);
            part = amp == std::string_view::npos ? std::string_view() : part.substr(amp + 1);
            const auto eq = item.find('=');
            if (eq == std::string_view::npos)
                params.erase(std::string(item));
            else
                params[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
        }
    }
    return params;
}

BrowserSignIn::BrowserSignIn(SupabaseAuthClient& client, UrlOpener& opener,
                             RandomBytesSource random)
    : m_client(client), m_opener(opener), m_random(std::move(random)) {}

std::string BrowserSignIn::redirectAddress(std::string_view nonce) {
    return concat(SupabaseBackendConfig::kCallbackURL, "?", kNonceParameter, "=", nonce);
}

Result<std::string> BrowserSignIn::oauthURL(SupabaseOAuthProvider provider,
                                            std::string_view codeChallenge,
                                            std::string_view nonce) const {
    const auto& config = m_client.config();
    if (!config.ok())
        return SupabaseBackendConfig::notConfiguredError();
    // ":" and "/" stay as they are in a query item, "?" and "=" of the redirect address do not;
    // the nonce and the challenge are base64url.
    const auto redirect =
        QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(redirectAddress(nonce)),
                                                  QByteArrayLiteral(":/")))
            .toStdString();
    return concat(config->projectURL, "/auth/v1/authorize?provider=", rawValue(provider),
                  "&redirect_to=", redirect, "&code_challenge=", codeChallenge,
                  "&code_challenge_method=s256");
}

SupabaseOAuthBrowserSupport BrowserSignIn::defaultBrowserWebAuthenticationSessionSupport() const {
    SupabaseOAuthBrowserSupport support;
    if (const auto browser = m_opener.defaultWebBrowser()) {
        support.browserDesktopId = browser->desktopId;
        support.browserName = browser->name;
    }
    return support;
}

void BrowserSignIn::openOAuthInDefaultBrowser(SupabaseOAuthProvider provider,
                                              OpenedCompletion opened) {
    auto codes = makePkceCodes(m_random);
    if (!codes.ok()) {
        opened(codes.error());
        return;
    }
    std::array<std::uint8_t, 16> nonceBytes{};
    if (!m_random(nonceBytes)) {
        opened(SupabaseAuthError::requestFailed({}).toError());
        return;
    }
    const auto nonce = base64UrlEncode(nonceBytes);
    auto url = oauthURL(provider, codes->challenge, nonce);
    if (!url.ok()) {
        opened(url.error());
        return;
    }
    Pending pending{SignInAttempt{makeUuid(), provider, m_client.clock().now()},
                    std::move(codes->verifier), nonce, m_client.clock().uptime()};
    {
        // Pending before the browser opens, so an instant callback finds it.
        std::lock_guard lock(m_mutex);
        m_pending = pending;
    }
    m_opener.openUrl(*url, [this, attempt = pending.attempt,
                            opened = std::move(opened)](const Status& started) {
        if (started.ok()) {
            opened(attempt);
            return;
        }
        bool dropped = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending && m_pending->attempt.id == attempt.id) {
                m_pending.reset();
                dropped = true;
            }
        }
        opened(dropped ? SupabaseAuthError::requestFailed({}).toError() : Error::cancellation());
    });
}

bool BrowserSignIn::dropExpiredLocked() const {
    if (!m_pending)
        return false;
    // Uptime, not the wall clock: setting the clock must neither revive nor cut short an attempt.
    const double age = m_client.clock().uptime() - m_pending->startedUptime;
    if (age < kAttemptLifetimeSeconds)
        return false;
    m_pending.reset();
    return true;
}

std::optional<SignInAttempt> BrowserSignIn::pendingAttempt() const {
    std::lock_guard lock(m_mutex);
    dropExpiredLocked();
    if (!m_pending)
        return std::nullopt;
    return m_pending->attempt;
}

void BrowserSignIn::cancelPendingAttempt() {
    std::lock_guard lock(m_mutex);
    m_pending.reset();
}

std::variant<ClaimedCallback, CallbackRefusal> BrowserSignIn::claimCallback(std::string_view url) {
    if (!isCallbackUrl(url))
        return CallbackRefusal::notSignInCallback;
    auto parameters = callbackParameters(url);
    std::lock_guard lock(m_mutex);
    if (dropExpiredLocked())
        return CallbackRefusal::expired;
    if (!m_pending)
        return CallbackRefusal::noPendingSignIn;
    if (parameters.contains("access_token") || parameters.contains("refresh_token"))
        return CallbackRefusal::carriesTokens;
    if (const auto* nonce = param(parameters, std::string(kNonceParameter).c_str());
        !nonce || !sameText(*nonce, m_pending->nonce))
        return CallbackRefusal::unknownAttempt;
    ClaimedCallback claimed;
    claimed.m_attempt = std::move(m_pending->attempt);
    claimed.m_codeVerifier = std::move(m_pending->codeVerifier);
    claimed.m_parameters = std::move(parameters);
    m_pending.reset();
    return claimed;
}

Result<SupabaseSession> BrowserSignIn::completeCallback(const ClaimedCallback& callback,
                                                        std::stop_token stop) {
    const auto& params = callback.m_parameters;
    // An error decides even when tokens are present.
    for (const char* name : {"error_description", "error"}) {
        if (const auto* text = param(params, name))
            return serviceRefusal(percentDecoded(*text));
    }
    if (const auto* code = param(params, "code"); code && !code->empty())
        return m_client.exchangeAuthCode(percentDecoded(*code), callback.m_codeVerifier, stop);
    return SupabaseAuthError::invalidResponse().toError();
}

} // namespace tavren
