#pragma once
// The behaviour of the print-settings editor's dialog, apart from the
// window that shows it: loading the settings into the controls, the radio
// groups, validating and saving.
#include <string>

#include "printing/page_setup/print_config_document.h"

namespace printing {

// Control ids of the dialog.
enum ControlId {
  kResetButton = 1000,
  kSaveButton = 1001,
  kCloseButton = 1002,
  kPrinterEdit = 1003,
  kPreprintedRadio = 1004,  // invoice type 1
  kPlainRadio = 1005,       // invoice type 2
  kPrintDetailRadio = 1006,
  kNoDetailRadio = 1007,
  kLeftMarginEdit = 1008,
  kTopMarginEdit = 1009,
  kPageHeightEdit = 1010,
  kNewPageHeightEdit = 1012,
};

enum class MessageIcon { Information, Warning, Error };

// What the window offers the dialog. Texts are UTF-8.
class PageSetupView {
 public:
  virtual ~PageSetupView() = default;
  virtual std::string Text(int id) = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
};

class PageSetupDialog {
 public:
  explicit PageSetupDialog(PageSetupView& view) : view_(view) {}

  // Initialisation and "重置配置文件": the file named in the registry store.
  void Load();
  void RadioClicked(int id);
  // "保存配置文件".
  void Save();

  const std::string& invoiceType() const { return invoiceType_; }
  const std::string& printDetail() const { return printDetail_; }

 private:
  void EnableInputs(bool enabled);
  // The first refusal of the values (UTF-8), or "" when they may be saved.
  std::string Refusal() const;

  PageSetupView& view_;
  PrintConfigDocument config_;
  std::string invoiceType_ = "1";
  std::string printDetail_ = "1";
};

}  // namespace printing
