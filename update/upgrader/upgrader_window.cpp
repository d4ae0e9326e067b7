#include "update/upgrader/upgrader_window.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/codepage.h"
#include "platform/dialog_window/display_lost.h"
#include "platform/dialog_window/window_on_screen.h"
#include "platform/dialog_window/wrapped_label.h"
#include "platform/window_show_bound.h"
#include "update/upgrader/exit_codes.h"
#include "update/upgrader/upgrade_run.h"

namespace upgrader {

namespace {

// The dialog's sizes in dialog units (320 x 197, 宋体 9 pt) at 1.5 pixels a
// unit across and 1.625 down. They are least sizes: the window grows to
// what its texts take in the fonts at hand, so nothing overlaps or hides.
int X(int units) { return units * 3 / 2; }
int Y(int units) { return units * 13 / 8; }
// The result field is twice the height of the dialog's one-line field: it
// shows six lines of a failure's chain before it scrolls.
constexpr int kResultHeight = 76;

std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }

// Whether the window is there for the operator.
enum class Shown {
  Waiting,   // asked for, not yet on the screen
  OnScreen,  // on the screen in time: the operator decides
  None,      // not in time, or the display went first: the program goes on without it
};

// What the window's thread, the watch over its bound and the update runs
// share. One per program: the end of the display is told to the whole
// process.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  Shown shown = Shown::Waiting;
  bool updating = false;
  // What the installation became over the runs that have ended.
  std::optional<int> outcome;
  // The program without its window.
  std::function<int()> withoutWindow;

  // The program's exit code as the window ends now (under the mutex).
  int ExitCode() const { return outcome.value_or(kUpdated); }
};

Shared shared;

[[noreturn]] void EndProgram(int code) {
  std::fflush(nullptr);
  // Not exit(): the window's thread may be held in the display's library.
  _exit(code);
}

// Another thread has taken the program over and ends it.
[[noreturn]] void LeaveTheEndToIt() {
  for (;;) pause();
}

// The window did not come (in time): the program does what it does without
// a display, as the one thread that turned it from Waiting to None.
[[noreturn]] void GoOnWithoutWindow() {
  const std::function<int()> run = shared.withoutWindow;
  EndProgram(run());
}

// Turns a window still awaited into none; false when it came or was given
// up already.
bool GiveUpTheWindow() {
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.shown != Shown::Waiting) return false;
  shared.shown = Shown::None;
  shared.changed.notify_all();
  return true;
}

// The display's connection ended (the X server has gone). Before the window
// was on the screen, there was none. After, it is as a close of the window:
// an update that runs is not cut off, and the program ends with what the
// runs made of the installation once it has ended.
[[noreturn]] void DisplayLost() {
  if (GiveUpTheWindow()) GoOnWithoutWindow();
  std::unique_lock<std::mutex> lock(shared.mutex);
  if (shared.shown == Shown::None) {
    lock.unlock();
    LeaveTheEndToIt();
  }
  shared.changed.wait(lock, [] { return !shared.updating; });
  EndProgram(shared.ExitCode());
}

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* result = nullptr;
  GtkWidget* force = nullptr;
  GtkWidget* update = nullptr;
  // The update runs beside the window, so that the window still repaints
  // and answers a close request while the update client works.
  std::thread worker;
  bool running = false;
  // Closed while an update ran: the program ends when that update ends.
  bool closing = false;
};

// What one update run hands back to the window's thread.
struct Finished {
  Window* w;
  std::string text;     // UTF-8: the result text, or the failure's
  bool failed = false;  // the run raised
};

bool OnTheScreen() {
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.shown == Shown::OnScreen;
}

void ShowFailure(Window& w, const char* what) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                          "%s%s", u8"系统更新未能完成，由于一下的原因:\r\n ", what);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void SetButtonsUsable(Window& w, bool usable) {
  gtk_widget_set_sensitive(w.force, usable);
  gtk_widget_set_sensitive(w.update, usable);
}

// On the window's thread, once a run has ended.
gboolean OnFinished(gpointer data) {
  Finished* done = static_cast<Finished*>(data);
  Window& w = *done->w;
  w.worker.join();
  w.running = false;
  if (w.closing) {
    gtk_widget_destroy(w.window);
  } else {
    SetButtonsUsable(w, true);
    if (done->failed)
      ShowFailure(w, done->text.c_str());
    else
      gtk_label_set_text(GTK_LABEL(w.result), WithLineFeeds(done->text).c_str());
  }
  delete done;
  return G_SOURCE_REMOVE;
}

// Both update buttons: the whole sequence runs again on every press; the
// buttons wait until it ends.
void StartRun(Window& w, int force) {
  if (w.running || !OnTheScreen()) return;
  w.running = true;
  SetButtonsUsable(w, false);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.updating = true;
  }
  w.worker = std::thread([&w, force] {
    Finished* done = new Finished{&w, std::string()};
    int exitCode = kUnknownResult;
    try {
      const UpgradeOutcome outcome = RunUpgrade(force);
      done->text = Utf8(outcome.text);
      exitCode = ExitCodeFor(outcome.result);
    } catch (const std::exception& e) {
      done->text = Utf8(e.what());
      done->failed = true;
    }
    // Kept here, not on the window's thread: that thread may be held where
    // the display ended, waiting for this.
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.outcome = shared.outcome ? ExitCodeOverRuns(*shared.outcome, exitCode) : exitCode;
      shared.updating = false;
      shared.changed.notify_all();
    }
    g_idle_add(OnFinished, done);
  });
}

// "关闭", Esc and a close request from the window manager end the program
// alike. An update that is running is not cut off part-way, which could
// leave the installation incomplete: the window goes at once and the
// program ends when the update ends (every call it makes has its time-out).
void Close(Window& w) {
  if (!OnTheScreen()) return;
  if (!w.running) {
    gtk_widget_destroy(w.window);
    return;
  }
  w.closing = true;
  gtk_widget_hide(w.window);
}

void OnUpdate(GtkButton*, gpointer data) { StartRun(*static_cast<Window*>(data), 0); }
void OnForce(GtkButton*, gpointer data) { StartRun(*static_cast<Window*>(data), 1); }
void OnClose(GtkButton*, gpointer data) { Close(*static_cast<Window*>(data)); }

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Close(*static_cast<Window*>(data));
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  Close(*static_cast<Window*>(data));
  return TRUE;
}

GtkWidget* Button(GtkWidget* row, const char* label, int width, int height, GCallback onClick, Window& w) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(button, X(width), Y(height));
  gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
  g_signal_connect(button, "clicked", onClick, &w);
  return button;
}

}  // namespace

int RunWindow(int& argc, char**& argv, const std::function<int()>& withoutWindow) {
  shared.withoutWindow = withoutWindow;
  // The window has the dialogs' bound to get onto the screen, counted from
  // here: a display that accepts and never answers holds the toolkit's
  // start itself.
  const auto deadline = std::chrono::steady_clock::now() + platform::WindowShowBound();
  std::thread bound([deadline] {
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait_until(lock, deadline, [] { return shared.shown != Shown::Waiting; });
    }
    if (GiveUpTheWindow()) GoOnWithoutWindow();
  });
  if (!gtk_init_check(&argc, &argv)) {
    if (!GiveUpTheWindow()) LeaveTheEndToIt();
    bound.join();
    return withoutWindow();
  }
  tuvak_dialog::WhenDisplayLost(DisplayLost);

  Window w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), u8"系统升级");
  gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(w.window), X(7));
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), &w);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), &w);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "* { font-family: SimSun, \"WenQuanYi Micro Hei\", sans-serif; font-size: 9pt; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, Y(4));
  gtk_container_add(GTK_CONTAINER(w.window), column);

  // The instructions wrap at the dialog's width and take the height they
  // need, down to their last line.
  GtkWidget* instructions = gtk_label_new(nullptr);
  gchar* escaped = g_markup_escape_text(kInstructions, -1);
  const std::string markup = std::string("<span foreground=\"#FF0000\">") + escaped + "</span>";
  g_free(escaped);
  gtk_label_set_markup(GTK_LABEL(instructions), markup.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(instructions), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(instructions), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(instructions), 1);
  gtk_label_set_xalign(GTK_LABEL(instructions), 0);
  gtk_label_set_yalign(GTK_LABEL(instructions), 0);
  gtk_widget_set_size_request(instructions, X(306), Y(117));
  gtk_box_pack_start(GTK_BOX(column), instructions, FALSE, FALSE, 0);

  // The result: the whole text of the update client, a failure's chain of
  // codes down to the deciding one, one link a line, wrapped at the width
  // (a long path between characters, with no hyphen that is not in it) and
  // scrolled when it is longer than the field. It can be selected and
  // copied, not changed.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  // A scroll bar in sight, not one that shows only under the pointer: the
  // operator sees that the text goes on.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_widget_set_size_request(scroller, X(306), Y(kResultHeight));
  w.result = tuvak_dialog::NewWrappedLabel("");
  gtk_label_set_selectable(GTK_LABEL(w.result), TRUE);
  gtk_label_set_xalign(GTK_LABEL(w.result), 0);
  gtk_label_set_yalign(GTK_LABEL(w.result), 0);
  gtk_widget_set_halign(w.result, GTK_ALIGN_FILL);
  gtk_widget_set_valign(w.result, GTK_ALIGN_START);
  gtk_widget_set_margin_start(w.result, X(2));
  gtk_widget_set_margin_end(w.result, X(2));
  gtk_widget_set_name(w.result, "result");
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(viewport), w.result);
  gtk_container_add(GTK_CONTAINER(scroller), viewport);
  gtk_box_pack_start(GTK_BOX(column), scroller, FALSE, FALSE, 0);

  // "强制升级", "升级", "关闭" from left to right at the right edge.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, X(4));
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
  w.force = Button(row, u8"强制升级", 47, 16, G_CALLBACK(OnForce), w);
  w.update = Button(row, u8"升级", 50, 16, G_CALLBACK(OnUpdate), w);
  Button(row, u8"关闭", 50, 16, G_CALLBACK(OnClose), w);
  gtk_widget_set_can_default(w.update, TRUE);
  gtk_window_set_default(GTK_WINDOW(w.window), w.update);
  gtk_widget_grab_focus(w.update);

  tuvak_dialog::WhenOnScreen(w.window, [&w] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.shown == Shown::Waiting) {
      shared.shown = Shown::OnScreen;
      shared.changed.notify_all();
    } else {
      // Too late: the update runs as without a display, and nobody is to
      // press anything here meanwhile.
      gtk_widget_hide(w.window);
    }
  });
  gtk_widget_show_all(w.window);
  gtk_main();
  bound.join();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.ExitCode();
}

}  // namespace upgrader
