#pragma once
// A text another program wrote, made safe to show: on a terminal, or as a
// line of a log a person reads on one. Whatever it holds, it can neither
// move the cursor, clear the screen, set a window's title, hide what
// follows it, nor break the line it stands in.
#include <string>
#include <string_view>

// `utf8` with every byte that is not part of a printable character written
// as an escape: the line breaks and the tab as "\n", "\r", "\t", the
// backslash as "\\", every other control character (C0, DEL, and C1 as its
// UTF-8 bytes) and every byte that is not well-formed UTF-8 as "\xNN".
// Printable characters (any script) stay as they are.
std::string EscapedText(std::string_view utf8);
