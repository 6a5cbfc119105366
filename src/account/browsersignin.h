#pragma once

#include "account/securerandom.h"
#include "account/supabasesession.h"
#include "core/oauthprovider.h"
#include "core/result.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace tavren {

class SupabaseAuthClient;
class UrlOpener;

std::string_view rawValue(SupabaseOAuthProvider provider); // "google", "apple"

// What is known of the default web browser. There is no web authentication session on Linux,
// so the flag is always false and sign-in runs in the default browser.
struct SupabaseOAuthBrowserSupport {
    bool supportsWebAuthenticationSession = false;
    std::optional<std::string> browserDesktopId; // the browser's desktop file id
    std::optional<std::string> browserName;
    bool operator==(const SupabaseOAuthBrowserSupport&) const = default;
};

// A browser sign-in this process started and has not finished yet.
struct SignInAttempt {
    std::string id; // a UUID, for the caller's bookkeeping
    SupabaseOAuthProvider provider = SupabaseOAuthProvider::google;
    WallTime startedAt;
    bool operator==(const SignInAttempt&) const = default;
};

// Why a URL was not taken as the callback of a sign-in.
enum class CallbackRefusal {
    notSignInCallback, // not tavren://auth/callback
    noPendingSignIn,   // no sign-in of this process is waiting for it
    expired,           // the pending attempt is older than kAttemptLifetimeSeconds
    carriesTokens,     // tokens in the URL instead of a code: not the flow this process started
    unknownAttempt,    // without the pending attempt's nonce: not the redirect it asked for
};
std::string_view rawValue(CallbackRefusal refusal); // for log lines

// A callback that ended a pending attempt; holds the attempt's code verifier.
class ClaimedCallback {
public:
    const SignInAttempt& attempt() const { return m_attempt; }

private:
    friend class BrowserSignIn;
    SignInAttempt m_attempt;
    std::string m_codeVerifier;
    std::map<std::string, std::string> m_parameters;
};

// The parameters of a callback URL: the query's items, then the fragment's, as written (no
// percent decoding, "+" stays). An item with a value sets its name, a later one winning; an item
// without "=" removes it.
std::map<std::string, std::string> callbackParameters(std::string_view url);

// Browser sign-in with PKCE. The authorize page opens in the default browser with an S256
// challenge; the service then redirects to tavren://auth/callback with a code, which reaches
// this process through the single-instance socket and is exchanged with the verifier. Only a
// callback for host "auth" and path "/callback" is taken, and only while an attempt started
// here is pending and younger than ten minutes; each attempt takes one callback. Any program can
// open a "tavren:" URL, so a callback carrying tokens itself (the implicit flow's fragment) is
// refused: only a code, which the service exchanges only with this attempt's verifier, can end
// in a session. And so that a forged callback cannot use up the attempt, each attempt has a
// random nonce in the redirect address it names (the service returns there with that query
// kept): a callback without it is ignored and the attempt waits for its own.
class BrowserSignIn {
public:
    static constexpr double kAttemptLifetimeSeconds = 600;

    BrowserSignIn(SupabaseAuthClient& client, UrlOpener& opener,
                  RandomBytesSource random = systemRandomBytes);

    // The name of the redirect address's query item that carries the attempt's nonce.
    static constexpr std::string_view kNonceParameter = "attempt";

    // The authorize URL: provider, redirect_to (the callback address with the attempt's nonce,
    // percent-encoded), code_challenge and code_challenge_method. The backend's own error when
    // it is not configured.
    Result<std::string> oauthURL(SupabaseOAuthProvider provider, std::string_view codeChallenge,
                                 std::string_view nonce) const;
    // tavren://auth/callback?attempt=<nonce>
    static std::string redirectAddress(std::string_view nonce);

    // Never supported here; names the default browser when the desktop says which it is.
    SupabaseOAuthBrowserSupport defaultBrowserWebAuthenticationSessionSupport() const;

    // Main thread. Starts a new attempt (a pending one is dropped), pending from now on so an
    // instant callback finds it, and opens the authorize page. `opened` answers once, on the
    // main thread, possibly before this returns: the attempt once the browser took the page;
    // the error when no attempt could be made; requestFailed with an empty text when the browser
    // could not be started or said it failed, the attempt then dropped; a cancellation when
    // that failure came after the attempt had ended otherwise (replaced, or its callback came).
    using OpenedCompletion = std::function<void(Result<SignInAttempt>)>;
    void openOAuthInDefaultBrowser(SupabaseOAuthProvider provider, OpenedCompletion opened);
    // The pending attempt; none once it has expired (which also drops it).
    std::optional<SignInAttempt> pendingAttempt() const;
    void cancelPendingAttempt();

    // Any thread, quick. Takes the URL as the callback of the pending attempt, which ends it. A
    // late callback ends the expired attempt too; a foreign one or one carrying tokens leaves the
    // attempt waiting for its own.
    std::variant<ClaimedCallback, CallbackRefusal> claimCallback(std::string_view url);

    // Blocks (network and keyring): call from a worker. Turns a claimed callback into the stored
    // session: its error (requestFailed: the localised "auth.error.signInRefused" with the
    // service's text, decoded, escaped and cut, as its detail), else the code exchanged with the
    // verifier, else invalidResponse.
    Result<SupabaseSession> completeCallback(const ClaimedCallback& callback,
                                             std::stop_token stop = {});

private:
    // Drops the pending attempt when it has expired; true when it did.
    bool dropExpiredLocked() const;

    SupabaseAuthClient& m_client;
    UrlOpener& m_opener;
    RandomBytesSource m_random;

    struct Pending {
        SignInAttempt attempt;
        std::string codeVerifier;
        std::string nonce;
        double startedUptime = 0;
    };
    mutable std::mutex m_mutex;
    mutable std::optional<Pending> m_pending;
};

} // namespace tavren
