// Test helper: saves a PNG picture of one X window (by id) as the X server
// shows it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3 || !gtk_init_check(&argc, &argv)) {
    g_printerr("usage: page_setup_screenshot <window id> <file.png> (with a display)\n");
    return 2;
  }
  const Window xid = std::strtoul(argv[1], nullptr, 0);
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid);
  if (!window) return 1;
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!picture) return 1;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(picture, argv[2], "png", &error, nullptr);
  if (error) g_printerr("%s\n", error->message);
  return saved ? 0 : 1;
}
