#pragma once

#include "account/securerandom.h"
#include "core/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavren {

// The proof key of one browser sign-in: the verifier stays in this process, the challenge goes
// to the authorize page, and only the two together turn the returned code into a session.
struct PkceCodes {
    std::string verifier;  // 43 characters of base64url (32 random bytes)
    std::string challenge; // base64url(SHA-256(verifier)), method S256
};

// Fails (requestFailed) when the random source does.
Result<PkceCodes> makePkceCodes(const RandomBytesSource& random);
std::string pkceChallenge(std::string_view verifier);
// Base64url without padding.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);

} // namespace tavren
