/*
 * Turns passwords, tokens and messages into text that can be stored or sent, and checks such text
 * again later. A password hash goes back through VerifyPassword, while TokenHash and Sign are
 * repeatable, so their results are checked by computing them again. Nothing is kept between calls;
 * libsodium asks for Initialise before its other functions.
 */
#include "servers/backend/Security.h"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace truco::backend::security {

namespace {

// sodium_bin2hex also writes a closing NUL, hence the extra byte that resize drops: 32 bytes need
// 65 and give 64 characters.
std::string Hex(const unsigned char* data, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.resize(size * 2);
  return out;
}

}  // namespace

bool Initialise() {
  // sodium_init returns 1 when it had already run, so repeated calls succeed too.
  return sodium_init() >= 0;
}

std::string HashPassword(std::string_view password, bool cheap) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  const unsigned long long ops =
      cheap ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t memory = cheap ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), ops, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("sin memoria para el hash de la contraseña");
  }
  // The text carries its own salt and limits, so VerifyPassword needs no `cheap` flag; the copy
  // stops at the NUL padding.
  return std::string(out.data());
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  // libsodium reads the hash up to a NUL, which a string_view does not promise.
  const std::string terminated(hash);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

std::string ActivationCode() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string code(6, ' ');
  // A plain remainder by 62 would favour some characters.
  for (char& c : code) c = kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  return code;
}

std::string SessionToken() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // The macro counts the closing NUL: 44 for 32 bytes, which leaves 43 characters.
  const size_t length =
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(length, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string TokenHash(std::string_view token) {
  std::array<unsigned char, 32> digest{};
  // There is no key or salt, so the same token gives the same hash and can be looked up by it.
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return Hex(digest.data(), digest.size());
}

std::string Sign(std::string_view key, std::string_view message) {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state state;
  // The multi-part calls take a key of any length.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  return Hex(mac.data(), mac.size());
}

bool VerifySignature(std::string_view key, std::string_view message, std::string_view signature) {
  // The hex is lowercase, so the same signature in capitals does not match.
  return ConstantTimeEquals(Sign(key, message), signature);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Only the contents are compared in constant time; a difference in length shows at once.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace truco::backend::security
