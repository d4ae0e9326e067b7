// Test helper for the dialog windows on a virtual X server:
//   window_probe texts <pid>            every accessible object of that
//       program's windows, one a line: role, name, text (or value), x, y,
//       width, height (screen pixels), tab-separated, read through the accessibility bus;
//   window_probe screenshot <xid|root> <file.png>   a picture of one X
//       window, or of the whole screen;
//   window_probe close <xid>            what a window manager does when the
//       window is closed from its frame (its close box, Alt+F4): the
//       WM_DELETE_WINDOW message where the window takes it, else the end of
//       its connection (there may be no window manager on the test display);
//   window_probe manage <ms>            a window manager that does what the
//       programs ask (map, move, resize a window) only <ms> milliseconds
//       after they ask, as a desktop's manager places a new window a moment
//       after it was asked to; it writes "managing" once it has taken the
//       display's windows, and runs until it is ended;
//   window_probe manage never           a window manager that moves and
//       resizes windows as asked but never maps one, as a frozen or broken
//       manager leaves every new window off the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Clean(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

void Walk(AtspiAccessible* node, int depth) {
  if (!node || depth > 40) return;
  gchar* role = atspi_accessible_get_role_name(node, nullptr);
  gchar* name = atspi_accessible_get_name(node, nullptr);
  std::string text;
  if (AtspiText* t = atspi_accessible_get_text_iface(node)) {
    gint count = atspi_text_get_character_count(t, nullptr);
    gchar* all = atspi_text_get_text(t, 0, count, nullptr);
    text = Clean(all);
    g_free(all);
    g_object_unref(t);
  } else if (AtspiValue* v = atspi_accessible_get_value_iface(node)) {
    // A progress bar: its position in place of a text.
    text = std::to_string(atspi_value_get_current_value(v, nullptr));
    g_object_unref(v);
  }
  int x = 0, y = 0, w = 0, h = 0;
  if (AtspiComponent* c = atspi_accessible_get_component_iface(node)) {
    if (AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
      x = r->x, y = r->y, w = r->width, h = r->height;
      g_free(r);
    }
    g_object_unref(c);
  }
  std::printf("%s\t%s\t%s\t%d\t%d\t%d\t%d\n", Clean(role).c_str(), Clean(name).c_str(), text.c_str(), x, y, w, h);
  g_free(role);
  g_free(name);
  const gint n = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    Walk(child, depth + 1);
    if (child) g_object_unref(child);
  }
}

// The application of that process once it shows a window (up to 10 s).
int Texts(pid_t pid) {
  if (atspi_init() < 0) return 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      const bool match = static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid &&
                         atspi_accessible_get_child_count(app, nullptr) > 0;
      if (match) {
        Walk(app, 0);
        g_object_unref(app);
        g_object_unref(desktop);
        return 0;
      }
      g_object_unref(app);
    }
    g_object_unref(desktop);
    usleep(100000);
  }
  std::fprintf(stderr, "window_probe: no accessible application of process %d\n", static_cast<int>(pid));
  return 1;
}

int Screenshot(const char* xid, const char* file) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GdkWindow* window = std::strcmp(xid, "root") == 0
                          ? gdk_get_default_root_window()
                          : gdk_x11_window_foreign_new_for_display(gdk_display_get_default(),
                                                                   std::strtoul(xid, nullptr, 0));
  if (!window) return 1;
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!picture) return 1;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(picture, file, "png", &error, nullptr);
  if (error) std::fprintf(stderr, "%s\n", error->message);
  return saved ? 0 : 1;
}

int CloseFromFrame(const char* xid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const ::Window window = std::strtoul(xid, nullptr, 0);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* taken = nullptr;
  int count = 0;
  bool takesDelete = false;
  if (XGetWMProtocols(display, window, &taken, &count)) {
    for (int i = 0; i < count; ++i) takesDelete = takesDelete || taken[i] == deleteWindow;
    XFree(taken);
  }
  if (takesDelete) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  } else {
    XKillClient(display, window);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

// delayMs < 0: map requests are never carried out.
int Manage(int delayMs) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  // Requests to map or configure a child of the root come here instead of
  // being carried out by the server.
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
  XSync(display, False);
  std::printf("managing\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapRequest && event.type != ConfigureRequest) continue;
    if (delayMs > 0) usleep(static_cast<useconds_t>(delayMs) * 1000);
    if (event.type == MapRequest) {
      if (delayMs >= 0) XMapWindow(display, event.xmaprequest.window);
    } else {
      const XConfigureRequestEvent& asked = event.xconfigurerequest;
      XWindowChanges changes{};
      changes.x = asked.x;
      changes.y = asked.y;
      changes.width = asked.width;
      changes.height = asked.height;
      changes.border_width = asked.border_width;
      changes.sibling = asked.above;
      changes.stack_mode = asked.detail;
      XConfigureWindow(display, asked.window, static_cast<unsigned>(asked.value_mask), &changes);
    }
    XSync(display, False);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "texts") == 0) return Texts(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "screenshot") == 0) return Screenshot(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return CloseFromFrame(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "manage") == 0)
    return Manage(std::strcmp(argv[2], "never") == 0 ? -1 : std::atoi(argv[2]));
  std::fprintf(stderr,
               "usage: window_probe texts <pid> | screenshot <xid|root> <file.png> | close <xid> | manage <ms>|never\n");
  return 2;
}
