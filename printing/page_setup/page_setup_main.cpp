// TuvakPageSetup: the counter's editor of the receipt print settings file,
// one dialog window (GTK 3).
#include <gtk/gtk.h>

#include <cctype>
#include <map>
#include <string>

#include "platform/program_usage.h"
#include "printing/page_setup/page_setup_dialog.h"

namespace {

using namespace printing;

constexpr char kUsage[] =
    "usage: TuvakPageSetup\n"
    "The counter's editor of the receipt print settings file that PrintConfigFilePath names\n"
    "under HKLM\\SOFTWARE\\Tuvak\\Pharmecy in the registry store, in a window of its own.\n"
    "It takes no words. Exit status: 234 after \"关闭\", 0 when its window is closed from its\n"
    "frame, 1 when no display opens, 2 for a word on its command line.\n";

// "关闭". A process exit status keeps the low 8 bits only: callers see 234.
constexpr int kExitClosed = kCloseButton;
constexpr int kExitFrame = 0;              // closed from the window frame

// Pixels between the window's edge and its controls, and between controls.
constexpr int kMargin = 16;
constexpr int kColumnGap = 12;
constexpr int kRowGap = 6;

// The window's controls in the arrangement of the dialog resource they come
// from: captions on the left, fields and choices to their right, the margin
// fields in their frame, the buttons along the bottom. A grid places them,
// so the window takes the size its controls need in the fonts at hand.
class PageSetupWindow : public PageSetupView {
 public:
  PageSetupWindow() : dialog_(*this) {}

  int Run() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "门诊收据打印配置文件修改工具");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "printer");
    gtk_container_set_border_width(GTK_CONTAINER(window_), kMargin);
    GtkWidget* grid = Grid(kRowGap);
    gtk_container_add(GTK_CONTAINER(window_), grid);

    Label(grid, "打印机名称", 0, 0);
    Edit(grid, kPrinterEdit, 1, 0, 3, 330, false);
    Hint(grid, "例如：EPSON LQ-1600KIII。打印机名称为空时使用系统默认打印机。", 1, 1, 3);

    Label(grid, "门诊收据类型", 0, 2);
    Radio(grid, kPreprintedRadio, "套打", nullptr, 1, 2);
    Radio(grid, kPlainRadio, "非套打", controls_[kPreprintedRadio], 2, 2);
    Label(grid, "是否打印费用明细", 0, 3);
    Radio(grid, kPrintDetailRadio, "打印", nullptr, 1, 3);
    Radio(grid, kNoDetailRadio, "不打印", controls_[kPrintDetailRadio], 2, 3);

    GtkWidget* frame = gtk_frame_new("纸张边距");
    gtk_grid_attach(GTK_GRID(grid), frame, 0, 4, 4, 1);
    // The hint under the margin fields takes the frame's whole width.
    GtkWidget* margins = Grid(kRowGap);
    gtk_container_set_border_width(GTK_CONTAINER(margins), kColumnGap);
    gtk_container_add(GTK_CONTAINER(frame), margins);
    GtkWidget* fields = Grid(kRowGap);
    gtk_grid_attach(GTK_GRID(margins), fields, 0, 0, 1, 1);
    Label(fields, "左", 0, 0);
    Edit(fields, kLeftMarginEdit, 1, 0, 1, 90, true);
    Label(fields, "上", 2, 0);
    Edit(fields, kTopMarginEdit, 3, 0, 1, 90, true);
    Hint(margins, "* 调整打印位置用，一般情况下只需调整左边距。调整时，先调整打印机上打印纸的安装位置，然后再用边距进行微调",
         0, 1, 1);

    Label(grid, "旧板票据纸张高度", 0, 5);
    Edit(grid, kPageHeightEdit, 1, 5, 1, 90, true);
    Label(grid, "(单位十分之一毫米)", 2, 5);
    Label(grid, "新版票据纸张高度", 0, 6);
    Edit(grid, kNewPageHeightEdit, 1, 6, 1, 90, true);
    Label(grid, "(单位十分之一毫米)", 2, 6);
    Hint(grid, "* 当连续打印多张票据出现上下错位的情况时，需要微调纸张高度", 0, 7, 4);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2 * kMargin);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gtk_widget_set_margin_top(buttons, kMargin - kRowGap);
    gtk_grid_attach(GTK_GRID(grid), buttons, 0, 8, 4, 1);
    Button(buttons, kResetButton, "重置配置文件");
    Button(buttons, kSaveButton, "保存配置文件");
    Button(buttons, kCloseButton, "关闭");

    g_signal_connect(window_, "delete-event", G_CALLBACK(OnFrameClose), this);
    gdk_event_handler_set(OnEvent, this, nullptr);
    // The first load waits until the window manager has put the editor on
    // the screen: a load error shown before then would be placed over where
    // the editor was not yet (the screen's corner).
    g_signal_connect(window_, "map-event", G_CALLBACK(OnFirstMap), this);
    gtk_widget_show_all(window_);
    gtk_main();
    return exitCode_;
  }

  // --- PageSetupView --------------------------------------------------------
  std::string Text(int id) override { return gtk_entry_get_text(GTK_ENTRY(controls_.at(id))); }
  void SetText(int id, const std::string& text) override {
    gtk_entry_set_text(GTK_ENTRY(controls_.at(id)), text.c_str());
  }
  void SetChecked(int id, bool checked) override {
    // Setting a radio is no click: the dialog keeps its own values.
    loading_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(controls_.at(id)), checked);
    loading_ = false;
  }
  void Enable(int id, bool enabled) override { gtk_widget_set_sensitive(controls_.at(id), enabled); }
  // A box over the editor, modal to it. Closing the editor while a box is
  // up ends the box and then the editor.
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override {
    if (closeRequested_) return;
    const GtkMessageType type = icon == MessageIcon::Information ? GTK_MESSAGE_INFO
                                : icon == MessageIcon::Warning   ? GTK_MESSAGE_WARNING
                                                                 : GTK_MESSAGE_ERROR;
    box_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box_), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box_), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_run(GTK_DIALOG(box_));
    gtk_widget_destroy(box_);
    box_ = nullptr;
    // The handler that showed the box still uses the editor's controls: the
    // editor goes once it is back in the main loop.
    if (closeRequested_)
      g_idle_add(+[](gpointer self) -> gboolean {
        static_cast<PageSetupWindow*>(self)->Quit(kExitFrame);
        return G_SOURCE_REMOVE;
      }, this);
  }

 private:
  static GtkWidget* Grid(int rowGap) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), rowGap);
    gtk_grid_set_column_spacing(GTK_GRID(grid), kColumnGap);
    return grid;
  }
  static void Label(GtkWidget* grid, const char* text, int column, int row) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_grid_attach(GTK_GRID(grid), label, column, row, 1, 1);
  }
  // A hint wraps within the columns it spans; it asks for no width of its
  // own, so the window is not widened to the hint's length on one line.
  static void Hint(GtkWidget* grid, const char* text, int column, int row, int columns) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_grid_attach(GTK_GRID(grid), label, column, row, columns, 1);
  }
  void Edit(GtkWidget* grid, int id, int column, int row, int columns, int width, bool digitsOnly) {
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, width, -1);
    gtk_widget_set_halign(entry, GTK_ALIGN_START);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 4);
    if (digitsOnly) g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), nullptr);
    gtk_grid_attach(GTK_GRID(grid), entry, column, row, columns, 1);
    controls_[id] = entry;
  }
  void Radio(GtkWidget* grid, int id, const char* text, GtkWidget* groupOf, int column, int row) {
    GtkWidget* radio = groupOf ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(groupOf), text)
                               : gtk_radio_button_new_with_label(nullptr, text);
    g_object_set_data(G_OBJECT(radio), "control-id", GINT_TO_POINTER(id));
    g_signal_connect(radio, "toggled", G_CALLBACK(OnRadio), this);
    gtk_grid_attach(GTK_GRID(grid), radio, column, row, 1, 1);
    controls_[id] = radio;
  }
  void Button(GtkWidget* row, int id, const char* text) {
    GtkWidget* button = gtk_button_new_with_label(text);
    gtk_widget_set_size_request(button, 128, 32);
    g_object_set_data(G_OBJECT(button), "control-id", GINT_TO_POINTER(id));
    g_signal_connect(button, "clicked", G_CALLBACK(OnButton), this);
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    controls_[id] = button;
  }

  static int IdOf(GtkWidget* w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "control-id")); }

  // The margin and height edits take digits only when typed.
  static void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint*, gpointer) {
    const std::size_t n = length < 0 ? std::char_traits<char>::length(text) : static_cast<std::size_t>(length);
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
        g_signal_stop_emission_by_name(editable, "insert-text");
        return;
      }
  }
  static void OnRadio(GtkToggleButton* radio, gpointer self) {
    auto* w = static_cast<PageSetupWindow*>(self);
    if (!w->loading_ && gtk_toggle_button_get_active(radio)) w->dialog_.RadioClicked(IdOf(GTK_WIDGET(radio)));
  }
  static void OnButton(GtkButton* button, gpointer self) {
    auto* w = static_cast<PageSetupWindow*>(self);
    switch (IdOf(GTK_WIDGET(button))) {
      case kResetButton: w->dialog_.Load(); break;
      case kSaveButton: w->dialog_.Save(); break;
      case kCloseButton: w->Quit(kExitClosed); break;
      default: break;
    }
  }
  // While a modal box is up the toolkit drops a close request to the
  // editor (the box holds the input): it is taken here, before the toolkit
  // sees it, and ends the box.
  static void OnEvent(GdkEvent* event, gpointer self) {
    auto* w = static_cast<PageSetupWindow*>(self);
    if (event->type == GDK_DELETE && w->box_ && w->window_ && event->any.window == gtk_widget_get_window(w->window_)) {
      w->closeRequested_ = true;
      gtk_dialog_response(GTK_DIALOG(w->box_), GTK_RESPONSE_DELETE_EVENT);
      return;
    }
    gtk_main_do_event(event);
  }
  static gboolean OnFirstMap(GtkWidget* window, GdkEvent*, gpointer self) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnFirstMap), self);
    g_idle_add(+[](gpointer self) -> gboolean {
      auto* w = static_cast<PageSetupWindow*>(self);
      if (w->window_) w->dialog_.Load();
      return G_SOURCE_REMOVE;
    }, self);
    return FALSE;
  }
  static gboolean OnFrameClose(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<PageSetupWindow*>(self)->Quit(kExitFrame);
    return TRUE;
  }
  void Quit(int code) {
    exitCode_ = code;
    gtk_widget_destroy(window_);
    window_ = nullptr;
    gtk_main_quit();
  }

  PageSetupDialog dialog_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;  // the message box that is up
  bool closeRequested_ = false;
  std::map<int, GtkWidget*> controls_;
  bool loading_ = false;
  int exitCode_ = kExitFrame;
};

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnsweredUsage(argc, argv, kUsage)) return 0;
  if (platform::RefusedWords(argc, argv, "TuvakPageSetup", kUsage)) return platform::kCommandLineRefused;
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("TuvakPageSetup: cannot open a display\n");
    return 1;
  }
  PageSetupWindow window;
  return window.Run();
}
