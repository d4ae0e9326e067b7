/*
 * Holds the steps for writing only to the card the caller means: prompt the operator, reset the
 * card put in, and compare its manual number. The functions that talk to the card set the user
 * card slot themselves, because a PSAM exchange may have left another one selected.
 */
#include "card/reinsert_check.h"

#include <cstring>

#include "card/card_exception.h"
#include "card/readers/card_reader_base.h"
#include "card/record_exports.h"
#include "platform/dialog.h"
#include "support/status_words.h"

namespace chip {
namespace {
const unsigned char kMf[2] = {0x3F, 0x00};
}  // namespace

int ResetUserCard(CardTerminal& t, UserCardAtr& atr, int minimumLength) {
  t.currentSlot = kUserCardSlot;
  atr.length = static_cast<int>(sizeof atr.bytes);
  int r = t.ResetCard(atr.bytes, &atr.length);
  if (r == sw::kSuccess) r = 0;
  // A short answer is refused because the factor getters of UserCardAtr do not check the length;
  // LastEight on 5 bytes would point before the buffer.
  if (r == 0 && (atr.length < minimumLength || atr.length > static_cast<int>(sizeof atr.bytes)))
    r = kReaderNoAnswer;
  return r;
}

bool ShowReinsertPrompt(const std::string& textUtf8) {
  namespace dlg = platform::dialog;
  return dlg::MessageBox(textUtf8, u8"提示", dlg::Buttons::Ok, dlg::Focus::Ok).has_value();
}

int PromptNotShown(std::string* message, int function) {
  return Report(message, u8"无法显示插卡提示框，未写卡！", function, kErrPromptNotShown, -1);
}

int RefuseOtherCard(CardTerminal& t, int function, std::string* message) {
  unsigned char response[256];
  int n = sizeof response;
  t.currentSlot = kUserCardSlot;
  const int r = t.SelectFile(1, kMf, 2, response, &n);
  return Report(message, u8"第二次插入的社保卡不是您要写的社保卡！", function, r, -1);
}

int CheckSameCard(CardTerminal& t, const std::string& manualNo, int function,
                  std::string* message, bool communicationText) {
  unsigned char buf[12 + 2] = {};
  t.currentSlot = kUserCardSlot;
  const int r = t.ReadBinary(true, 0x0C, 0, 0, buf, 12);
  if (r != 0) {
    if (communicationText) return ReportFailure(message, u8"读公共信息错误！", function, r);
    return Report(message, u8"读公共信息错误！", function, r, r);
  }
  // The length test comes first: memcmp would read past the end of a shorter number.
  if (manualNo.size() != 12 || memcmp(buf, manualNo.data(), 12) != 0)
    return RefuseOtherCard(t, function, message);
  return 0;
}

}  // namespace chip
