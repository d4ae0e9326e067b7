// TuvakDialog: the windows of the dialog layer. The libraries inside the
// HIS link no GUI toolkit; the layer starts this program, tells it on its
// standard input what to show and reads the operator's and the card
// holder's answers from its standard output (platform/dialog_protocol.h).
// Digits typed here go nowhere but that pipe: the PIN fields show only as
// many masks as the parent tells.
#include <gtk/gtk.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog_protocol.h"
#include "platform/dialog_window/prompt_view.h"
#include "platform/dialog_window/window_on_screen.h"
#include "platform/program_usage.h"

namespace {

namespace protocol = platform::dialog::protocol;

enum class Kind { MessageBox, Wait, Keypad, Fields };

struct Dialog {
  Kind kind = Kind::MessageBox;
  GtkWidget* window = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* prompt = nullptr;      // the PIN fields' prompt view
  GtkWidget* promptArea = nullptr;  // its scrolled area
  std::vector<GtkWidget*> entries;
  // The PIN fields' window, laid out anew when its prompt changes.
  GtkWidget* fixed = nullptr;
  std::vector<GtkWidget*> fieldLabels;
  GtkWidget* cancel = nullptr;
  int promptLine = 0;    // the height of one line of the prompt
  int promptHeight = 0;  // as laid out
  int rowHeight = 0;
  int progressMax = 0;
  bool escapeCancels = true;
  bool twoButtons = false;
  bool shownSaid = false;
  bool looksHeld = false;  // a build with the tests: see main
  std::string promptShown;  // the PIN fields' prompt, as the layer sent it
  std::string pending;      // input not yet ended by a line feed
};

Dialog dialog;

void Send(const std::vector<std::string>& fields) {
  std::string line = protocol::Line(fields);
  size_t off = 0;
  while (off < line.size()) {
    ssize_t w = write(STDOUT_FILENO, line.data() + off, line.size() - off);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  // A line may carry a digit of a PIN.
  explicit_bzero(&line[0], line.size());
}

// Takes the window off the screen at once and ends: the parent may be
// waiting for this before it answers its own caller. The display has taken
// the window off (it answered after it) by the time this program has ended:
// a display only sent the request might still show it a moment after.
[[noreturn]] void End() {
  if (dialog.window) gtk_widget_hide(dialog.window);
  gdk_display_sync(gdk_display_get_default());
  _exit(0);
}

// "shown" goes once, before anything else the window says: the layer counts
// what comes before it as coming from no window.
void SayShown() {
  if (dialog.shownSaid) return;
  dialog.shownSaid = true;
  Send({"shown"});
}

void LookUntilOnScreen() { tuvak_dialog::WhenOnScreen(dialog.window, SayShown); }

// What the operator or the card holder did in the window. A key or a click
// that reached it shows that it is on the screen, whether or not a look has
// seen it there yet: "shown" goes first, so that the layer counts the answer
// as the window's, never drops it, and never fails a window that was there.
void Answer(const std::vector<std::string>& fields) {
  SayShown();
  Send(fields);
  if (dialog.looksHeld) {
    dialog.looksHeld = false;
    LookUntilOnScreen();
  }
}

void SendKey(const char* key, char digit = 0) {
  if (digit) {
    char d[2] = {digit, 0};
    Answer({"key", key, d});
    explicit_bzero(d, sizeof d);
  } else {
    Answer({"key", key});
  }
}

// Pango font of the given families and size in points.
void SetFont(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The window keeps the size it is given, as a dialog of fixed layout.
void SetWindowSize(GtkWidget* window, int width, int height) {
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_set_size_request(window, width, height);
}

// The height a placed widget takes on the screen: what it was asked for, or
// more where the theme will not draw it smaller. Positions below it follow
// from this, so that nothing overlaps whatever the theme and font.
int ShownHeight(GtkWidget* widget) {
  gtk_widget_show(widget);  // a hidden widget takes no room
  int least = 0;
  gtk_widget_get_preferred_height(widget, &least, nullptr);
  return least;
}

GtkWidget* NewWindow(const std::string& caption, int width, int height) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), caption.c_str());
  SetWindowSize(w, width, height);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  return w;
}

GtkWidget* Frame(GtkWidget* fixed, int x, int y, int width, int height) {
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_widget_set_size_request(frame, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), frame, x, y);
  return frame;
}

GtkWidget* Button(GtkWidget* fixed, const char* label, int x, int y, int width, int height) {
  GtkWidget* b = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(b, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), b, x, y);
  return b;
}

// The work area (the screen less the desktop's panels) of the monitor the
// dialog's window stands on, or of the main one before it stands anywhere.
GdkRectangle WorkArea() {
  GdkRectangle area{0, 0, 1024, 768};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return area;
  GdkWindow* shown = dialog.window ? gtk_widget_get_window(dialog.window) : nullptr;
  GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The height the message box and the PIN fields' window may give their
// text: a window grows with its text up to three quarters of the screen's
// work area, which leaves room for its frame wherever it stands; `around` is
// what the window needs besides the text.
int MostTextHeight(int around) { return WorkArea().height * 3 / 4 - around; }

// The height of one line of the label's text.
int LineHeight(GtkWidget* label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, "口");
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return std::max(height, 1);
}

// The height a text area takes: what its text `needs`, at least `least`;
// beyond `most` the area scrolls, showing whole lines of `label` (a line cut
// in half would read as the last one).
int TextAreaHeight(GtkWidget* label, int needed, int least, int most) {
  const int height = std::max(least, needed);
  if (height <= most) return height;
  const int line = LineHeight(label);
  return std::max(least, most / line * line);
}

// A text area that scrolls `label` up and down when it is higher than the
// area, with a scrollbar beside the text that is always drawn (one drawn
// over the text shows only under the mouse), so that the reader sees that
// more follows.
GtkWidget* ScrolledText(GtkWidget* label) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(viewport), label);
  gtk_container_add(GTK_CONTAINER(scroll), viewport);
  return scroll;
}

// The width that a scrolled area's drawn vertical scrollbar takes from the
// text beside it.
int ScrollbarRoom(GtkWidget* scroll) {
  int width = 0;
  gtk_widget_get_preferred_width(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)), &width, nullptr);
  gint spacing = 0;
  gtk_widget_style_get(scroll, "scrollbar-spacing", &spacing, nullptr);
  return width + spacing;
}

// The width of `chars` characters of the widget's font, as the toolkit
// reckons a label's width in characters.
int WidthOfChars(GtkWidget* widget, int chars) {
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(context, pango_context_get_font_description(context), pango_context_get_language(context));
  const int perChar = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                               pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);
  return PANGO_PIXELS_CEIL(perChar * chars);
}

// Breaks a text view's lines `width` pixels wide, the view as wide, as far
// as `upTo` pixels (tuvak_dialog::LayPrompt); their height.
int LayText(GtkWidget* view, int width, int upTo) {
  gtk_widget_set_size_request(view, width, -1);
  return tuvak_dialog::LayPrompt(view, width, upTo);
}

// Message box: the text in a centred, read-only box; 确定 alone or with 取消.
// The box grows with a long text until it all shows; a text longer than the
// box may grow shows whole lines in a scrolled area whose scrollbar is
// drawn beside it, so the operator sees that more follows. The buttons stay
// below it.
void BuildMessageBox(const std::vector<std::string>& f) {
  // f: msgbox, ok|okcancel, ok|cancel, caption, text
  const int width = 537, textX = 37, textY = 23, textWidth = 459, leastTextHeight = 179;
  const int frameX = 22, frameY = 11, frameWidth = 494;
  dialog.twoButtons = f[1] == "okcancel";
  dialog.window = NewWindow(f[3], width, 262);
  gtk_window_set_deletable(GTK_WINDOW(dialog.window), FALSE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(dialog.window), fixed);
  GtkWidget* frame = Frame(fixed, frameX, frameY, frameWidth, 239);

  // The text in the view the PIN fields' prompt has, which lays out a text
  // of any length a piece at a time: the box comes, and answers, at once.
  GtkWidget* text = tuvak_dialog::NewPromptView();
  gtk_widget_set_halign(text, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(text, GTK_ALIGN_START);
  SetFont(text, "* { font-family: \"黑体\", \"WenQuanYi Micro Hei\", sans-serif; font-size: 11.8pt; }");
  tuvak_dialog::SetPromptText(text, f[4]);
  GtkWidget* scroll = ScrolledText(text);
  gtk_fixed_put(GTK_FIXED(fixed), scroll, textX, textY);

  const int bw = 75, bh = 23;
  const int okX = dialog.twoButtons ? width * 29 / 187 : (width - bw) / 2;
  GtkWidget* ok = Button(fixed, "确定", okX, 0, bw, bh);
  GtkWidget* cancel = dialog.twoButtons ? Button(fixed, "取消", width * 158 / 187 - bw, 0, bw, bh) : nullptr;
  // Below the text: a gap, the buttons as the theme draws them, and the
  // frame's lower edge clear of them.
  const int belowText = std::max(48, ShownHeight(ok) + 8 + 12);
  const int around = textY + belowText + 11 + 12;

  gtk_widget_show_all(scroll);
  const int most = MostTextHeight(around);
  // Lines no wider than 40 characters of the text's font, centred in the
  // area; one that scrolls, in the room its scrollbar leaves.
  const int lineWidth = std::min(textWidth, WidthOfChars(text, 40));
  int needed = LayText(text, lineWidth, most);
  const bool scrolls = needed > most;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 scrolls ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
  if (scrolls) needed = LayText(text, std::min(lineWidth, textWidth - ScrollbarRoom(scroll)), most);
  const int textHeight = TextAreaHeight(text, needed, leastTextHeight, most);
  gtk_widget_set_size_request(scroll, textWidth, textHeight);
  const int frameBottom = textY + textHeight + belowText;
  gtk_widget_set_size_request(frame, frameWidth, frameBottom - frameY);
  SetWindowSize(dialog.window, width, frameBottom + 12);
  const int by = frameBottom - 8 - ShownHeight(ok);
  gtk_fixed_move(GTK_FIXED(fixed), ok, okX, by);
  if (cancel) gtk_fixed_move(GTK_FIXED(fixed), cancel, width * 158 / 187 - bw, by);

  g_signal_connect(ok, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                     Answer({"answer", "1"});
                     End();
                   }),
                   nullptr);
  if (cancel)
    g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                       Answer({"answer", "2"});
                       End();
                     }),
                     nullptr);
  // Escape answers Cancel where there is one.
  if (cancel)
    g_signal_connect(dialog.window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                       if (e->keyval != GDK_KEY_Escape) return FALSE;
                       Answer({"answer", "2"});
                       End();
                     }),
                     nullptr);
  gtk_widget_show_all(dialog.window);
  gtk_widget_grab_focus(cancel && f[2] == "cancel" ? cancel : ok);
}

// The PIN wait: "等待用户输入..." and a progress bar; 取消 asks the parent to
// stop the pad, and the window stays until the parent closes it.
void BuildWait(const std::vector<std::string>& f) {
  // f: wait, max, caption, text
  dialog.progressMax = std::atoi(f[1].c_str());
  const int width = 281;
  dialog.window = NewWindow(f[2], width, 127);
  gtk_window_set_deletable(GTK_WINDOW(dialog.window), FALSE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(dialog.window), fixed);
  GtkWidget* frame = Frame(fixed, 10, 11, width - 21, 104);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-password", GTK_ICON_SIZE_DND);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
  gtk_fixed_put(GTK_FIXED(fixed), icon, 40, 21);
  GtkWidget* label = gtk_label_new(f[3].c_str());
  gtk_widget_set_size_request(label, -1, 32);
  gtk_fixed_put(GTK_FIXED(fixed), label, 80, 21);
  // The bar inside the frame, clear of its edges.
  dialog.progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(dialog.progress, width - 21 - 16, 18);
  gtk_fixed_put(GTK_FIXED(fixed), dialog.progress, 18, 58);
  GtkWidget* cancel = Button(fixed, "取消", 108, 81, 65, 23);
  // The frame and the window take the button as the theme draws it.
  const int frameBottom = 81 + ShownHeight(cancel) + 8;
  gtk_widget_set_size_request(frame, width - 21, frameBottom - 11);
  SetWindowSize(dialog.window, width, frameBottom + 11);
  g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { Answer({"cancel"}); }), nullptr);
  g_signal_connect(dialog.window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     if (e->keyval != GDK_KEY_Escape) return FALSE;
                     Answer({"cancel"});
                     return TRUE;
                   }),
                   nullptr);
  gtk_widget_show_all(dialog.window);
  gtk_widget_grab_focus(cancel);
}

void DigitClicked(GtkButton* button, gpointer) {
  const char* label = gtk_button_get_label(button);
  SendKey("digit", label[0]);
}

// The on-screen keypad: masks, the ten digits, 删除, 确定 (Enter) and
// 不使用个人账户 (Escape); a top-most window without a frame.
void BuildKeypad(const std::vector<std::string>& f) {
  // f: keypad, caption
  dialog.window = NewWindow(f[1], 365, 340);
  gtk_window_set_decorated(GTK_WINDOW(dialog.window), FALSE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(dialog.window), fixed);
  SetFont(fixed, "* { font-family: \"Microsoft Sans Serif\", sans-serif; font-size: 14pt; }");
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
  gtk_widget_set_can_focus(entry, FALSE);
  gtk_widget_set_size_request(entry, 246, 30);
  gtk_fixed_put(GTK_FIXED(fixed), entry, 60, 30);
  dialog.entries.push_back(entry);

  const int xs[3] = {57, 151, 244};
  const int ys[4] = {85, 132, 179, 226};
  const int bw = 64, bh = 40;
  for (int d = 1; d <= 9; ++d) {
    char label[2] = {static_cast<char>('0' + d), 0};
    GtkWidget* b = Button(fixed, label, xs[(d - 1) % 3], ys[(d - 1) / 3], bw, bh);
    g_signal_connect(b, "clicked", G_CALLBACK(DigitClicked), nullptr);
  }
  GtkWidget* del = Button(fixed, "删除", xs[0], ys[3], bw, bh);
  g_signal_connect(del, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { SendKey("del"); }), nullptr);
  GtkWidget* zero = Button(fixed, "0", xs[1], ys[3], bw, bh);
  g_signal_connect(zero, "clicked", G_CALLBACK(DigitClicked), nullptr);
  GtkWidget* ok = Button(fixed, "确定", xs[2], ys[3], bw, bh);
  g_signal_connect(ok, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { SendKey("ok"); }), nullptr);
  GtkWidget* decline = Button(fixed, "不使用个人账户", xs[0], 278, 251, 36);
  g_signal_connect(decline, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { SendKey("esc"); }), nullptr);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_window_set_default(GTK_WINDOW(dialog.window), ok);
  g_signal_connect(dialog.window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     if (e->keyval == GDK_KEY_Escape) {
                       SendKey("esc");
                       return TRUE;
                     }
                     if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
                       SendKey("ok");
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(dialog.window);
  gtk_widget_grab_focus(ok);
}

// Labelled PIN fields filled from the keyboard: the digits of the main
// keyboard, Enter and Backspace go to the parent; nothing is typed into the
// fields themselves.
gboolean FieldKey(GtkWidget*, GdkEventKey* e, gpointer) {
  if (e->keyval >= GDK_KEY_0 && e->keyval <= GDK_KEY_9) {
    SendKey("digit", static_cast<char>('0' + (e->keyval - GDK_KEY_0)));
  } else if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
    SendKey("ok");
  } else if (e->keyval == GDK_KEY_BackSpace) {
    SendKey("del");
  } else if (e->keyval == GDK_KEY_Escape) {
    if (dialog.escapeCancels) SendKey("esc");
  } else if (e->keyval == GDK_KEY_space || e->keyval == GDK_KEY_Tab) {
    return FALSE;  // the Cancel button stays reachable
  }
  return TRUE;
}

// The PIN fields' window: the prompt at the top, then a row for each field,
// then Cancel. The prompt has room for two lines at least (a retry with its
// count does not fit one); a longer one, such as a HIS's own, takes the
// lines it needs and the rows below move down, the window growing with it
// as the message box grows: beyond that the prompt scrolls, and the fields
// and Cancel stay in the window, on the screen.
constexpr int kFieldsWidth = 281;
constexpr int kPromptWidth = kFieldsWidth - 21;

void LayFields() {
  // Below the prompt: a row for each field, as high as the theme draws it
  // with a gap to the next, and Cancel.
  const int rows = static_cast<int>(dialog.entries.size()) * (dialog.rowHeight + 7);
  const int around = 10 + 8 + rows + 8 + ShownHeight(dialog.cancel) + 16;
  const int most = MostTextHeight(around);
  // The prompt is broken into lines as far as the window can show it now
  // (the rest follows while the window answers); one that scrolls, in the
  // room its scrollbar leaves.
  int needed = tuvak_dialog::LayPrompt(dialog.prompt, kPromptWidth, most);
  const bool scrolls = needed > most;
  // A scrollbar only where the prompt scrolls: one that might be needed
  // makes the area at least as high as the scrollbar can be.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(dialog.promptArea), GTK_POLICY_NEVER,
                                 scrolls ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
  if (scrolls) needed = tuvak_dialog::LayPrompt(dialog.prompt, kPromptWidth - ScrollbarRoom(dialog.promptArea), most);
  const int promptHeight = TextAreaHeight(dialog.prompt, needed, 2 * dialog.promptLine, most);
  gtk_widget_set_size_request(dialog.promptArea, kPromptWidth, promptHeight);
  if (promptHeight == dialog.promptHeight) return;
  dialog.promptHeight = promptHeight;
  int y = 10 + promptHeight + 8;
  for (size_t i = 0; i < dialog.entries.size(); ++i) {
    gtk_fixed_move(GTK_FIXED(dialog.fixed), dialog.entries[i], 98, y);
    gtk_fixed_move(GTK_FIXED(dialog.fixed), dialog.fieldLabels[i], 12, y);
    y += dialog.rowHeight + 7;
  }
  gtk_fixed_move(GTK_FIXED(dialog.fixed), dialog.cancel, 100, y + 8);
  const int height = y + 8 + ShownHeight(dialog.cancel) + 16;
  SetWindowSize(dialog.window, kFieldsWidth, height);
  // The window is on the screen before its prompt comes: it moves to where
  // it would have opened at its new size, centred in the work area, so that
  // it grows into view and not past the screen's edge.
  if (gtk_widget_get_mapped(dialog.window)) {
    const GdkRectangle area = WorkArea();
    gtk_window_move(GTK_WINDOW(dialog.window), area.x + std::max(0, (area.width - kFieldsWidth) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
  }
}

void BuildFields(const std::vector<std::string>& f) {
  // f: fields, caption, cancel label, cancel|ignore, labels...
  const size_t count = f.size() > 4 ? f.size() - 4 : 1;
  dialog.escapeCancels = f[3] == "cancel";
  dialog.window = NewWindow(f[1], kFieldsWidth, 100 + static_cast<int>(count) * 29);
  dialog.fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(dialog.window), dialog.fixed);
  SetFont(dialog.fixed, "* { font-family: \"宋体\", \"WenQuanYi Micro Hei\", sans-serif; font-size: 9pt; }");
  dialog.prompt = tuvak_dialog::NewPromptView();
  dialog.promptArea = ScrolledText(dialog.prompt);
  gtk_fixed_put(GTK_FIXED(dialog.fixed), dialog.promptArea, 10, 10);
  dialog.promptLine = LineHeight(dialog.prompt);
  for (size_t i = 0; i < count; ++i) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);  // the width asked for, not the toolkit's least
    gtk_widget_set_size_request(entry, 152, 22);
    gtk_fixed_put(GTK_FIXED(dialog.fixed), entry, 98, 0);
    dialog.rowHeight = ShownHeight(entry);
    GtkWidget* label = gtk_label_new(f.size() > 4 + i ? f[4 + i].c_str() : "");
    gtk_widget_set_size_request(label, 80, dialog.rowHeight);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    gtk_fixed_put(GTK_FIXED(dialog.fixed), label, 12, 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    dialog.entries.push_back(entry);
    dialog.fieldLabels.push_back(label);
  }
  dialog.cancel = Button(dialog.fixed, f[2].c_str(), 100, 0, 81, 24);
  LayFields();
  g_signal_connect(dialog.cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { SendKey("esc"); }), nullptr);
  g_signal_connect(dialog.window, "key-press-event", G_CALLBACK(FieldKey), nullptr);
  gtk_widget_show_all(dialog.window);
  gtk_widget_grab_focus(dialog.entries.front());
}

// Closing the window from its frame (the close box, Alt+F4: the window
// manager's WM_DELETE_WINDOW) answers as the dialog's own way out: a
// one-button box its only button, one with two its Cancel; the wait its
// Cancel; the keypad the holder's decline; the PIN fields their Cancel.
// Except for the message box, which ends, the window stays until the parent
// closes it.
void AnswerClose() {
  switch (dialog.kind) {
    case Kind::MessageBox:
      Answer({"answer", dialog.twoButtons ? "2" : "1"});
      End();
    case Kind::Wait:
      Answer({"cancel"});
      break;
    case Kind::Keypad:
    case Kind::Fields:
      SendKey("esc");
      break;
  }
}

void WatchClose(GtkWidget* window) {
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     AnswerClose();
                     return TRUE;
                   }),
                   nullptr);
}

// The masks of the fields; `f` from `first` on: the field being filled,
// then the masks of each.
void ShowMasks(const std::vector<std::string>& f, size_t first) {
  const size_t current = f.size() > first ? static_cast<size_t>(std::atoi(f[first].c_str())) : 0;
  for (size_t i = 0; i < dialog.entries.size(); ++i) {
    const int masks = f.size() > first + 1 + i ? std::atoi(f[first + 1 + i].c_str()) : 0;
    // The field's own characters are never the digits: only placeholders.
    gtk_entry_set_text(GTK_ENTRY(dialog.entries[i]), std::string(static_cast<size_t>(std::max(masks, 0)), '*').c_str());
  }
  if (dialog.kind == Kind::Fields && current < dialog.entries.size()) {
    gtk_widget_grab_focus(dialog.entries[current]);
    gtk_editable_set_position(GTK_EDITABLE(dialog.entries[current]), -1);
  }
}

void Show(const std::vector<std::string>& f) {
  // f: show, prompt, field, masks...
  // A prompt laid out again only when it changes: a scrolled one stays
  // where the reader left it.
  const std::string prompt = f.size() > 1 ? f[1] : std::string();
  if (dialog.prompt && prompt != dialog.promptShown) {
    dialog.promptShown = prompt;
    tuvak_dialog::SetPromptText(dialog.prompt, prompt);
    LayFields();
  }
  ShowMasks(f, 2);
}

void Command(const std::string& line) {
  auto f = protocol::Fields(line);
  if (f[0] == "close") {
    End();
  } else if (f[0] == "progress" && dialog.progress && f.size() > 1) {
    const int n = std::atoi(f[1].c_str());
    const double fraction = dialog.progressMax > 0 ? static_cast<double>(n) / dialog.progressMax : 0.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(dialog.progress), std::min(std::max(fraction, 0.0), 1.0));
  } else if (f[0] == "show") {
    Show(f);
  } else if (f[0] == "masks") {
    ShowMasks(f, 1);
  }
}

gboolean InputReady(GIOChannel* channel, GIOCondition condition, gpointer) {
  char buffer[1024];
  gsize n = 0;
  if (condition & G_IO_IN) {
    const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &n, nullptr);
    if (status == G_IO_STATUS_NORMAL && n > 0) {
      dialog.pending.append(buffer, n);
      size_t nl;
      while ((nl = dialog.pending.find('\n')) != std::string::npos) {
        std::string line = dialog.pending.substr(0, nl);
        dialog.pending.erase(0, nl + 1);
        Command(line);
      }
      return TRUE;
    }
    if (status == G_IO_STATUS_AGAIN) return TRUE;
  }
  // The parent has gone or closed our input.
  End();
}

std::string ReadFirstLine() {
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

constexpr char kUsage[] =
    "usage: TuvakDialog\n"
    "The window program of the dialog layer; the libraries start it, not a person. It reads\n"
    "what to show from its standard input, one line (a message box, a wait, the touch keypad\n"
    "or labelled PIN fields), and writes what the operator and the card holder answer to its\n"
    "standard output. It takes no words. Exit status: 0 after the dialog, 2 for a first line\n"
    "it cannot show or a word on its command line, 3 when no display opens.\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnsweredUsage(argc, argv, kUsage)) return 0;
  if (platform::RefusedWords(argc, argv, "TuvakDialog", kUsage)) return platform::kCommandLineRefused;
  if (!gtk_init_check(&argc, &argv)) return 3;
  auto f = protocol::Fields(ReadFirstLine());
  if (f[0] == "msgbox" && f.size() >= 5) {
    dialog.kind = Kind::MessageBox;
    BuildMessageBox(f);
  } else if (f[0] == "wait" && f.size() >= 4) {
    dialog.kind = Kind::Wait;
    BuildWait(f);
  } else if (f[0] == "keypad" && f.size() >= 2) {
    dialog.kind = Kind::Keypad;
    BuildKeypad(f);
  } else if (f[0] == "fields" && f.size() >= 4) {
    dialog.kind = Kind::Fields;
    BuildFields(f);
  } else {
    return 2;
  }
  WatchClose(dialog.window);
  // "shown" only once the window is on the screen: the layer counts a window
  // that does not get there within its bound as none, and goes on without.
#ifdef TUVAK_DIALOG_LOOKS_HELD_SETTING
  // A build with the tests may hold the looks until the window's first
  // answer, so that a test knows the answer came before any look saw the
  // window on the screen.
  dialog.looksHeld = std::getenv("TUVAK_DIALOG_LOOKS_AFTER_ANSWER") != nullptr;
#endif
  if (!dialog.looksHeld) LookUntilOnScreen();
  gtk_window_present(GTK_WINDOW(dialog.window));

  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  g_io_channel_set_buffered(input, FALSE);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), InputReady, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
