/*
 * Turns a list of byte strings into one line and back. A blank inside a field is written as "%20",
 * so the reader can split at blanks first and decode each piece alone; one bad piece refuses the
 * whole line.
 */
#include "platform/field_line.h"

namespace platform {

namespace {

std::string Encoded(const std::string& field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "=";
  // Unsigned, so that a byte above 0x7F shifts to an index of 8 to 15, not a negative one.
  for (const unsigned char c : field) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decoded(std::string_view token) {
  if (token.empty() || token[0] != '=') return std::nullopt;
  // A "%XX" makes one byte of three.
  std::size_t size = 0;
  for (std::size_t i = 1; i < token.size(); ++i, ++size)
    if (token[i] == '%') i += 2;
  std::string field;
  field.reserve(size);
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i] != '%') {
      field += token[i];
      continue;
    }
    // Both digits must lie inside the token: "=%4" has size 3, and 1 + 2 reaches it.
    if (i + 2 >= token.size()) return std::nullopt;
    const int high = HexDigit(token[i + 1]), low = HexDigit(token[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    field += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return field;
}

}  // namespace

std::string FieldLine(const std::vector<std::string>& fields) {
  std::string line;
  // An empty field still gives "=", so the line is empty only before the first field.
  for (const std::string& field : fields) line += (line.empty() ? "" : " ") + Encoded(field);
  return line;
}

std::size_t FieldCountOf(std::string_view line) {
  std::size_t count = 1;
  for (const char c : line)
    if (c == ' ') ++count;
  return count;
}

std::optional<std::vector<std::string>> FieldsOfLine(std::string_view line) {
  std::vector<std::string> fields;
  fields.reserve(FieldCountOf(line));
  std::size_t from = 0;
  // With <=, an empty line or a trailing blank reaches Decoded as an empty token, which it
  // refuses.
  while (from <= line.size()) {
    const std::size_t blank = line.find(' ', from);
    std::optional<std::string> field =
        Decoded(line.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from));
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    if (blank == std::string_view::npos) break;
    from = blank + 1;
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

}  // namespace platform
