#pragma once
// The version signature of a signed `sender` attribute: a seven-letter
// prefix, the 17-character digest of MakeVersionSignature, then the HIS
// version (3 or 4 characters). The HIS side computes the same digest.
#include <string>

// The digest of a 20-character text (the first 11 characters of the card's
// ic_no followed by the last 9 of feeno): 17 upper-case hexadecimal digits.
// Any character other than a digit, and any position beyond the text, counts
// as the digit 0. Digit i of the digest is
//   (d[i] + 3*d[i+1] + 7*d[i+2] + 9*d[i+3] + i) mod 16,   i = 0..16.
std::string MakeVersionSignature(const std::string& text);

// The prefix of the signed form: registry value "SignedSenderPrefix" of
// section Pharmecy when it holds exactly seven ASCII letters, else
// kDefaultVersionSignaturePrefix. Read anew at every call.
std::string VersionSignaturePrefix();
inline constexpr const char* kDefaultVersionSignaturePrefix = "TUVAKRX";
