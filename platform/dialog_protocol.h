#pragma once
// The lines the dialog layer and its window program exchange over the
// program's standard input and output: one message a line, fields separated
// by tabs, texts escaped so that they hold no tab or line break. UTF-8.
//
// To the program, first line (what to show):
//   msgbox <ok|okcancel> <ok|cancel focus> <caption> <text>
//   wait <progress max> <caption> <text>
//   keypad <caption>
//   fields <caption> <cancel label> <esc: cancel|ignore> <label>...
// then, while it is shown:
//   progress <n>                          (wait)
//   show <prompt> <field> <masks>...      (keypad, fields: mask counts only)
//   masks <field> <masks>...              (the same, the prompt as it was)
//   close
// From the program:
//   shown                                 the window is on the screen; it
//                                         comes before any other line
//   answer <1|2>                          (msgbox)
//   cancel                                (wait: Cancel pressed)
//   key <digit|del|ok|esc> [<0-9>]        (keypad, fields)
// A window closed from its frame answers as its own way out: the message
// box its only button or its Cancel, the wait "cancel", the keypad and the
// fields "key esc". The program ends at "close" or at the end of its input
// (a message box also once answered); the layer takes the end of the
// program, or of its output, as the window having gone unanswered.
#include <string>
#include <vector>

namespace platform::dialog::protocol {

std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);
// How many bytes of `text` (UTF-8), cut at the start of a character, take
// at most `most` bytes once escaped.
size_t EscapedFits(const std::string& text, size_t most);

// Joins the fields (escaped) with tabs, plus the line feed.
std::string Line(const std::vector<std::string>& fields);
// Splits a line (without its line feed) into unescaped fields.
std::vector<std::string> Fields(const std::string& line);

}  // namespace platform::dialog::protocol
