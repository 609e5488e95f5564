// The backend's secrets: password hashes (argon2id), activation codes, session tokens and the
// payment links' signatures, all over libsodium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace truco::backend::security {

// Initialises libsodium once; false when it cannot start.
bool Initialise();

// argon2id at the interactive limits, or at libsodium's minimum for tests.
std::string HashPassword(std::string_view password, bool cheap);
bool VerifyPassword(std::string_view hash, std::string_view password);

// Six characters of "A-Za-z0-9", uniform, from the CSPRNG.
std::string ActivationCode();

// 32 random bytes in base64url without padding.
std::string SessionToken();
// What the database keeps of a token: its BLAKE2b hash in hex.
std::string TokenHash(std::string_view token);

// HMAC-SHA256 of `message` with `key`, in hex; and its check in constant time.
std::string Sign(std::string_view key, std::string_view message);
bool VerifySignature(std::string_view key, std::string_view message, std::string_view signature);

// Compares two texts in time that does not depend on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace truco::backend::security
