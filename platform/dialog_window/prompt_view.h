#pragma once
// The PIN fields' prompt and the message box's text: a text of whatever
// length a HIS gives, wrapped as the project's wrapping label wraps it
// (between words, a word longer than a line between its characters, no
// hyphen that is not in the text) and centred, in a widget that a scrolled
// area holds.
//
// A label lays its whole text out again for every size it is asked about,
// and a text of thousands of characters then holds the window's only thread
// for seconds to minutes: no key and no click is answered meanwhile. This
// view breaks its text into lines a piece at a time, at a cost in proportion
// to the text's length: as many lines as the window can show when it is
// laid out, the rest while the window is idle, growing as they come. It
// draws only the lines in view. Its accessible object is a label named by
// the whole text.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace tuvak_dialog {

GtkWidget* NewPromptView();

// Shows `text` (UTF-8; a line ends at a line feed, a carriage return or
// both; a tab or another control character shows as a space), in place of
// any text before; its lines are broken by the next LayPrompt.
void SetPromptText(GtkWidget* view, const std::string& text);

// Breaks the text into lines `width` pixels wide until its lines are more
// than `upTo` pixels high or all are broken, and returns their height: the
// whole text's when it is at most `upTo`. Lines beyond follow while the
// window is idle. A view given another width breaks its lines anew. The
// view asks to be as high as its lines, and keeps the width it asked for
// (none: that of its area).
int LayPrompt(GtkWidget* view, int width, int upTo);

// The lines broken so far, each as it shows; whether they are all.
std::vector<std::string> PromptLines(GtkWidget* view, bool* all = nullptr);

}  // namespace tuvak_dialog
