#pragma once

#include "account/pkce.h"
#include "account/supabaseauthclient.h"
#include "account/supabasesessionstore.h"
#include "platform/curl/curlhttpclient.h"
#include "platform/fake/fakesecretstore.h"
#include "support/loopbackserver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>

#include <string>

namespace tavren::test {

inline constexpr const char* kAnonKey = "anon-key-for-tests";
inline constexpr const char* kTokenPath = "/auth/v1/token";

// An unsigned token whose payload is `claims`.
inline std::string makeToken(const nlohmann::json& claims) {
    const auto payload =
        QByteArray::fromStdString(claims.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    return "eyJhbGciOiJIUzI1NiJ9." + payload + ".signature";
}

// The backend on a loopback server, the keyring in memory, time by hand.
struct AuthHarness {
    LoopbackServer server;
    CurlHttpClient http;
    FakeSecretStore secrets;
    SupabaseSessionStore store{secrets};
    ManualClock clock;
    SupabaseAuthClient client{http, store, SupabaseBackendConfig::make(server.baseUrl(), kAnonKey),
                              clock};

    // Answers every token grant with `status` and `body`.
    void answerGrants(int status, const nlohmann::json& body) {
        server.respond("POST", kTokenPath, status, body.dump());
    }
    SupabaseSession storedSession(double secondsLeft, std::optional<std::string> refresh) {
        SupabaseSession session{
            "old-access", std::move(refresh), expiryTime(clock.now(), secondsLeft),
            "user-1",     "ada@example.com",  "Ada"};
        EXPECT_TRUE(store.save(session).ok());
        return session;
    }
};

} // namespace tavren::test
