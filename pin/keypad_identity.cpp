/*
 * Decides whether a pad's identity string is genuine by recomputing one part of it from another.
 * IdentityMatches screens length and characters, has TripleDesHex encrypt the first 16 characters,
 * and compares the result with the next 16. The key is passed in by the caller; KeypadCheckKey
 * offers the configured one. Malformed input and OpenSSL failures both come back as an empty
 * optional, which counts as no match.
 */
#include "pin/keypad_identity.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/hex_text.h"
#include "platform/registry.h"

namespace pin {

namespace {

constexpr char kDefaultCheckKey[] = "5A3C9E1F7B2D4C6E8F0A1B3C5D7E9F21";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<unsigned char>> FromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "4C" gives 4 << 4 | 12 = 76, which is 0x4C.
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return out;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string KeypadCheckKey() {
  namespace reg = platform::registry;
  auto v = reg::GetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Keypad", "CheckKey");
  // A value of another type or an empty one falls back to the default. The length is not checked
  // here: TripleDesHex refuses a key that is not 32 characters, and the identity then fails to
  // match.
  if (v && v->type == reg::kSz && !v->Text().empty()) return v->Text();
  return kDefaultCheckKey;
}

std::optional<std::string> TripleDesHex(const std::string& key, const std::string& data) {
  // 32 digits are the 16 key bytes the cipher reads from the buffer. 16 data digits are one 8-byte
  // block, and with padding off only whole blocks can be encrypted.
  if (key.size() != 32 || data.empty() || data.size() % 16) return std::nullopt;
  auto k = FromHex(key);
  auto d = FromHex(data);
  if (!k || !d) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                     &EVP_CIPHER_CTX_free);
  // Fetching an algorithm searches the providers' tables: once per process,
  // kept for its life.
  static EVP_CIPHER* const kept = EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr);
  // Used only when the first fetch failed: each later call then tries again and frees what it
  // fetched, while the kept one is never freed here.
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> fetched(
      kept ? nullptr : EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr), &EVP_CIPHER_free);
  const EVP_CIPHER* cipher = kept ? kept : fetched.get();
  if (!ctx || !cipher) return std::nullopt;
  std::vector<unsigned char> out(d->size() + 16);
  int n = 0, tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, k->data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, d->data(), static_cast<int>(d->size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    return std::nullopt;
  return platform::HexUpper(out.data(), static_cast<std::size_t>(n + tail));
}

bool IdentityMatches(const std::string& identity, const std::string& key) {
  // Must come before the substr calls, which rely on the length. The last 8 characters only have
  // to be letters or digits; they are not compared with anything.
  if (identity.size() != 40) return false;
  for (char c : identity)
    if (!IsAlnum(c)) return false;
  auto expected = TripleDesHex(key, identity.substr(0, 16));
  // Exact comparison: the pad writes upper case.
  return expected && *expected == identity.substr(16, 16);
}

}  // namespace pin
