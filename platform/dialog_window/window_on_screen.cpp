#include "platform/dialog_window/window_on_screen.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <utility>

namespace tuvak_dialog {

namespace {

// How often the window is looked at until it is on the screen. A frame
// mapped by the window manager tells the window nothing, so it is asked.
constexpr guint kLookMs = 25;

struct Watch {
  GtkWidget* window;
  std::function<void()> onScreen;
};

bool OnScreen(GtkWidget* window) {
  if (!gtk_widget_get_mapped(window)) return false;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow) return false;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(gdkWindow)) {
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    XWindowAttributes attributes{};
    gdk_x11_display_error_trap_push(display);
    const Status read =
        XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdkWindow), &attributes);
    gdk_x11_display_error_trap_pop_ignored(display);
    return read != 0 && attributes.map_state == IsViewable;
  }
#endif
  // Elsewhere (Wayland) the compositor shows what the toolkit has mapped.
  return true;
}

gboolean Look(gpointer data) {
  Watch* watch = static_cast<Watch*>(data);
  if (gtk_widget_in_destruction(watch->window)) return G_SOURCE_REMOVE;
  if (!OnScreen(watch->window)) return G_SOURCE_CONTINUE;
  // Taken out first: the call may end the program or destroy the window.
  std::function<void()> onScreen = std::move(watch->onScreen);
  onScreen();
  return G_SOURCE_REMOVE;
}

void Forget(gpointer data) {
  Watch* watch = static_cast<Watch*>(data);
  g_object_unref(watch->window);
  delete watch;
}

}  // namespace

void WhenOnScreen(GtkWidget* window, std::function<void()> onScreen) {
  Watch* watch = new Watch{GTK_WIDGET(g_object_ref(window)), std::move(onScreen)};
  g_timeout_add_full(G_PRIORITY_DEFAULT, kLookMs, Look, watch, Forget);
}

}  // namespace tuvak_dialog
