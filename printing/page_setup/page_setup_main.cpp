// TuvakPageSetup: the counter's editor of the receipt print settings file,
// one dialog window (GTK 3).
#include <gtk/gtk.h>

#include <cctype>
#include <map>
#include <string>

#include "printing/page_setup/page_setup_dialog.h"

namespace {

using namespace printing;

// "关闭". A process exit status keeps the low 8 bits only: callers see 234.
constexpr int kExitClosed = kCloseButton;
constexpr int kExitFrame = 0;              // closed from the window frame

// The window's controls, placed at fixed positions like the dialog
// resource they come from.
class PageSetupWindow : public PageSetupView {
 public:
  PageSetupWindow() : dialog_(*this) {}

  int Run() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "门诊收据打印配置文件修改工具");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "printer");
    fixed_ = gtk_fixed_new();
    gtk_widget_set_size_request(fixed_, 480, 410);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);

    Label("打印机名称", 16, 18);
    Edit(kPrinterEdit, 130, 12, 330, false);
    Hint("例如：EPSON LQ-1600KIII。打印机名称为空时使用系统默认打印机。", 130, 46, 330);

    Label("门诊收据类型", 16, 90);
    Radio(kPreprintedRadio, "套打", nullptr, 130, 86);
    Radio(kPlainRadio, "非套打", controls_[kPreprintedRadio], 230, 86);
    Label("是否打印费用明细", 16, 120);
    Radio(kPrintDetailRadio, "打印", nullptr, 130, 116);
    Radio(kNoDetailRadio, "不打印", controls_[kPrintDetailRadio], 230, 116);

    GtkWidget* frame = gtk_frame_new("纸张边距");
    gtk_widget_set_size_request(frame, 448, 96);
    gtk_fixed_put(GTK_FIXED(fixed_), frame, 16, 148);
    Label("左", 32, 178);
    Edit(kLeftMarginEdit, 56, 172, 90, true);
    Label("上", 180, 178);
    Edit(kTopMarginEdit, 204, 172, 90, true);
    Hint("* 调整打印位置用，一般情况下只需调整左边距。调整时，先调整打印机上打印纸的安装位置，然后再用边距进行微调",
         32, 206, 420);

    Label("旧板票据纸张高度", 16, 262);
    Edit(kPageHeightEdit, 150, 256, 90, true);
    Label("(单位十分之一毫米)", 250, 262);
    Label("新版票据纸张高度", 16, 296);
    Edit(kNewPageHeightEdit, 150, 290, 90, true);
    Label("(单位十分之一毫米)", 250, 296);
    Hint("* 当连续打印多张票据出现上下错位的情况时，需要微调纸张高度", 16, 326, 448);

    Button(kResetButton, "重置配置文件", 16, 362);
    Button(kSaveButton, "保存配置文件", 176, 362);
    Button(kCloseButton, "关闭", 336, 362);

    g_signal_connect(window_, "delete-event", G_CALLBACK(OnFrameClose), this);
    gtk_widget_show_all(window_);
    dialog_.Load();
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
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override {
    const GtkMessageType type = icon == MessageIcon::Information ? GTK_MESSAGE_INFO
                                : icon == MessageIcon::Warning   ? GTK_MESSAGE_WARNING
                                                                 : GTK_MESSAGE_ERROR;
    GtkWidget* box = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL, type,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

 private:
  void Label(const char* text, int x, int y) {
    gtk_fixed_put(GTK_FIXED(fixed_), gtk_label_new(text), x, y);
  }
  void Hint(const char* text, int x, int y, int width) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_size_request(label, width, -1);
    gtk_fixed_put(GTK_FIXED(fixed_), label, x, y);
  }
  void Edit(int id, int x, int y, int width, bool digitsOnly) {
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, width, -1);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 4);
    if (digitsOnly) g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), nullptr);
    gtk_fixed_put(GTK_FIXED(fixed_), entry, x, y);
    controls_[id] = entry;
  }
  void Radio(int id, const char* text, GtkWidget* groupOf, int x, int y) {
    GtkWidget* radio = groupOf ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(groupOf), text)
                               : gtk_radio_button_new_with_label(nullptr, text);
    g_object_set_data(G_OBJECT(radio), "control-id", GINT_TO_POINTER(id));
    g_signal_connect(radio, "toggled", G_CALLBACK(OnRadio), this);
    gtk_fixed_put(GTK_FIXED(fixed_), radio, x, y);
    controls_[id] = radio;
  }
  void Button(int id, const char* text, int x, int y) {
    GtkWidget* button = gtk_button_new_with_label(text);
    gtk_widget_set_size_request(button, 128, 32);
    g_object_set_data(G_OBJECT(button), "control-id", GINT_TO_POINTER(id));
    g_signal_connect(button, "clicked", G_CALLBACK(OnButton), this);
    gtk_fixed_put(GTK_FIXED(fixed_), button, x, y);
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
  GtkWidget* fixed_ = nullptr;
  std::map<int, GtkWidget*> controls_;
  bool loading_ = false;
  int exitCode_ = kExitFrame;
};

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("TuvakPageSetup: cannot open a display\n");
    return 1;
  }
  PageSetupWindow window;
  return window.Run();
}
