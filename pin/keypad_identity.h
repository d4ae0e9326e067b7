#pragma once
// The genuineness check of HD-OS and Decard pads: a pad's identity string is
// 40 letters and digits; characters 17 to 32 are characters 1 to 16 (as
// hexadecimal) encrypted with the check key (two-key triple DES, EDE, ECB),
// in upper-case hexadecimal.
#include <optional>
#include <string>

namespace pin {

// The check key as 32 hexadecimal characters: HKLM "SoftWare\Tuvak\Keypad"
// value CheckKey, or the default the pads of this installation carry.
std::string KeypadCheckKey();

// Two-key triple DES (EDE, ECB) of the hexadecimal `data` under the
// hexadecimal `key`, in upper-case hexadecimal; nothing when the key is not
// 32 characters, the data not a multiple of 16, or either not hexadecimal.
std::optional<std::string> TripleDesHex(const std::string& key, const std::string& data);

// Whether `identity` passes the check under `key`.
bool IdentityMatches(const std::string& identity, const std::string& key);

}  // namespace pin
