#pragma once
// Whether a window of the system's GTK programs is on the screen. GTK counts
// a window as mapped as soon as it has asked for it; a window manager may
// then put it up late or never (frozen, slow, broken), and nobody sees it
// meanwhile. On X it is on the screen once the server has it viewable: it
// and every window that holds it (the manager's frame) mapped.
#include <gtk/gtk.h>

#include <functional>

namespace tuvak_dialog {

// Calls `onScreen` once, on the GTK thread, when the shown `window` is on
// the screen; never when it does not get there or is destroyed first.
void WhenOnScreen(GtkWidget* window, std::function<void()> onScreen);

}  // namespace tuvak_dialog
