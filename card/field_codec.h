#pragma once
// The generic field-table codec of the record exports: a card image described
// as a list of (program value, kind, card length), packed and unpacked field
// after field.
#include <vector>

namespace chip {

enum FieldKind : int {
  kFieldInteger = 1,   // int*, BCD, at most 4 bytes
  kFieldAmount = 2,    // double*
  kFieldDate = 3,      // double* (OLE date), 4 bytes
  kFieldText = 4,      // std::string* (code page 936, zero-padded)
  kFieldBytes = 5,     // unsigned char*, raw
  kFieldDateTime = 6,  // double* (OLE date), 7 bytes
};

struct Field {
  void* value;
  int kind;
  int length;
};

constexpr int kPackImageSize = 500;
constexpr int kUnpackLimit = 256;

// Packs into a zeroed image and returns the bytes the fields cover. Throws
// std::runtime_error for a missing value, a length of 0 or 256 and more, a
// total that reaches 500, or an integer longer than 4 bytes.
std::vector<unsigned char> PackFields(const std::vector<Field>& fields);

// Unpacks from `image` (of `size` bytes; reading past it is refused); the
// running total must stay below 256.
void UnpackFields(const unsigned char* image, int size, const std::vector<Field>& fields);

}  // namespace chip
