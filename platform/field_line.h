#pragma once
// A line of text fields, for records a program writes and another (or a
// later run of it) reads back: each field "=" and its bytes, "%XX" for a
// byte that is not a visible ASCII character or is "%", the fields joined
// by blanks. Any bytes go through, a line break or a blank among them too,
// and what is plain ASCII stays legible.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The fields as one line (without its line break).
std::string FieldLine(const std::vector<std::string>& fields);
// The fields of a line; nothing when it is not such a line (no field at
// all reads as nothing too).
std::optional<std::vector<std::string>> FieldsOfLine(const std::string& line);

}  // namespace platform
