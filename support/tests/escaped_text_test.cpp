#include "support/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

// Every byte a terminal acts on is written as an escape; printable text of
// any script stays as it is.
TEST(EscapedText, WhatATerminalActsOnIsEscapedAndPrintableTextKept) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      // Clearing the screen, a window's title, text hidden after it.
      {"\x1b[2J\x1b]0;title\x07\x1b[8mhidden", "\\x1b[2J\\x1b]0;title\\x07\\x1b[8mhidden"},
      // C1 controls as characters: the one-character CSI, OSC and ST.
      {"\xc2\x9b" "2J\xc2\x9d" "0;t\xc2\x9c", "\\xc2\\x9b2J\\xc2\\x9d0;t\\xc2\\x9c"},
      // Characters past C1 stay: Latin, Chinese, beyond the first plane.
      {"\xc2\xa0\xc3\xa9 更新成功 \xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9 更新成功 \xf0\x9f\x98\x80"},
      // What is no well-formed UTF-8: a lone byte of C1's range, a lead
      // byte at the end or before a plain byte, an overlong ESC, a surrogate,
      // a code point past U+10FFFF.
      {"\x9b" "2J", "\\x9b2J"},
      {"end\xe6\x9b", "end\\xe6\\x9b"},
      {"\xe6" "a", "\\xe6a"},
      {"\xc0\x9b", "\\xc0\\x9b"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.text;
}
