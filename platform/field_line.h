#pragma once
// A line of text fields, for records a program writes and another (or a
// later run of it) reads back: each field "=" and its bytes, "%XX" for a
// byte that is not a visible ASCII character or is "%", the fields joined
// by blanks. Any bytes go through, a line break or a blank among them too,
// and what is plain ASCII stays legible.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The fields as one line (without its line break).
std::string FieldLine(const std::vector<std::string>& fields);
// The fields of a line; nothing when it is not such a line (no field at
// all reads as nothing too). What it keeps is the fields and one slot
// each, nothing more: a line of many fields costs no copies of itself.
std::optional<std::vector<std::string>> FieldsOfLine(std::string_view line);
// The number of fields the line holds, should it read.
std::size_t FieldCountOf(std::string_view line);

}  // namespace platform
