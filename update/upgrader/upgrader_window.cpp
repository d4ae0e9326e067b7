#include "update/upgrader/upgrader_window.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "platform/codepage.h"
#include "update/upgrader/upgrade_run.h"

namespace upgrader {

namespace {

// The dialog's layout in dialog units (320 x 197, 宋体 9 pt) at 1.5 pixels a
// unit across and 1.625 down.
int X(int units) { return units * 3 / 2; }
int Y(int units) { return units * 13 / 8; }

std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* result = nullptr;
};

void ShowFailure(Window& w, const char* what) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                          "%s%s", u8"系统更新未能完成，由于一下的原因:\r\n ", what);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

// Both update buttons: the whole sequence runs again on every press, on the
// window's thread (the window does not answer until it ends).
void RunAndShow(Window& w, int force) {
  try {
    const UpgradeOutcome outcome = RunUpgrade(force);
    gtk_entry_set_text(GTK_ENTRY(w.result), Utf8(outcome.text).c_str());
  } catch (const std::exception& e) {
    ShowFailure(w, Utf8(e.what()).c_str());
  }
}

void OnUpdate(GtkButton*, gpointer data) { RunAndShow(*static_cast<Window*>(data), 0); }
void OnForce(GtkButton*, gpointer data) { RunAndShow(*static_cast<Window*>(data), 1); }
void OnClose(GtkButton*, gpointer data) { gtk_widget_destroy(static_cast<Window*>(data)->window); }

gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_destroy(widget);
  return TRUE;
}

GtkWidget* Button(GtkWidget* fixed, const char* label, int x, int y, int width, int height, GCallback onClick,
                  Window& w) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(button, X(width), Y(height));
  gtk_fixed_put(GTK_FIXED(fixed), button, X(x), Y(y));
  g_signal_connect(button, "clicked", onClick, &w);
  return button;
}

}  // namespace

bool WindowAvailable(int& argc, char**& argv) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  return gtk_init_check(&argc, &argv);
}

int RunWindow() {
  Window w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), u8"系统升级");
  gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(w.window), X(320), Y(197));
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), nullptr);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "* { font-family: SimSun, \"WenQuanYi Micro Hei\", sans-serif; font-size: 9pt; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(w.window), fixed);

  GtkWidget* instructions = gtk_label_new(nullptr);
  gchar* escaped = g_markup_escape_text(kInstructions, -1);
  const std::string markup = std::string("<span foreground=\"#FF0000\">") + escaped + "</span>";
  g_free(escaped);
  gtk_label_set_markup(GTK_LABEL(instructions), markup.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(instructions), TRUE);
  gtk_label_set_xalign(GTK_LABEL(instructions), 0);
  gtk_label_set_yalign(GTK_LABEL(instructions), 0);
  // The text keeps its place in the layout; where the font is larger than
  // the dialog's, it scrolls.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroller, X(298), Y(117));
  gtk_container_add(GTK_CONTAINER(scroller), instructions);
  gtk_fixed_put(GTK_FIXED(fixed), scroller, X(7), Y(7));

  w.result = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(w.result), FALSE);
  gtk_widget_set_name(w.result, "result");
  gtk_widget_set_size_request(w.result, X(306), Y(38));
  gtk_fixed_put(GTK_FIXED(fixed), w.result, X(7), Y(127));

  Button(fixed, u8"强制升级", 158, 167, 47, 16, G_CALLBACK(OnForce), w);
  GtkWidget* update = Button(fixed, u8"升级", 209, 167, 50, 16, G_CALLBACK(OnUpdate), w);
  Button(fixed, u8"关闭", 263, 167, 50, 16, G_CALLBACK(OnClose), w);
  gtk_widget_set_can_default(update, TRUE);
  gtk_window_set_default(GTK_WINDOW(w.window), update);
  gtk_widget_grab_focus(update);

  gtk_widget_show_all(w.window);
  gtk_main();
  return 0;
}

}  // namespace upgrader
