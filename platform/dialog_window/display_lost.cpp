#include "platform/dialog_window/display_lost.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdlib>

namespace tuvak_dialog {

namespace {

void (*lost)() = nullptr;

#ifdef GDK_WINDOWING_X11
// The display library ends the program itself when its handler returns.
int ConnectionEnded(Display*) {
  lost();
  std::abort();
}
#endif

}  // namespace

void WhenDisplayLost(void (*onLost)()) {
  lost = onLost;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(ConnectionEnded);
#endif
}

}  // namespace tuvak_dialog
