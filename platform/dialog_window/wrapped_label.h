#pragma once
// A label of the dialog windows that wraps its text as an operator reads it:
// between words, and a token longer than a line (a file path, a registry
// key) between any two characters, without a hyphen that is not in the text.
#include <gtk/gtk.h>

#include <string>

namespace tuvak_dialog {

GtkWidget* NewWrappedLabel(const std::string& text);

}  // namespace tuvak_dialog
