/*
 * Turns the fields of a message into one line and back, so that a text may hold tabs, line breaks
 * or backslashes without breaking the framing. Writing escapes each field before joining, and
 * reading splits at the raw tabs before unescaping: the other way round, a tab inside a text would
 * pass for a separator.
 */
#include "platform/dialog_protocol.h"

namespace platform::dialog::protocol {

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A tab counts two bytes here: "a", tab, "b" with `most` 2 gives 1. A three-byte character with
// `most` 2 gives 0, as the cut moves back over its continuation bytes.
size_t EscapedFits(const std::string& text, size_t most) {
  size_t taken = 0, escaped = 0;
  for (; taken < text.size(); ++taken) {
    const char c = text[taken];
    const size_t bytes = c == '\\' || c == '\t' || c == '\n' || c == '\r' ? 2 : 1;
    if (escaped + bytes > most) break;
    escaped += bytes;
  }
  // At the start of a character.
  while (taken > 0 && taken < text.size() && (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) --taken;
  return taken;
}

std::string Unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end stays as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += text[i];
    }
  }
  return out;
}

std::string Line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    out += Escape(fields[i]);
  }
  return out + '\n';
}

// An empty line gives one empty field, not none.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    out.push_back(Unescape(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos)));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return out;
}

}  // namespace platform::dialog::protocol
