// The card holder's password on the MZDivide route: PIN on the pad, the
// service's check and its retries.
#include <algorithm>

#include "support/text_convert.h"
#include "support/number_text.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/trade_base.h"
#include "services/account_envelope.h"

namespace {

using services::account::ReplyText;

constexpr wchar_t kNoKeypad[] =
    L"该用户已开通密码认证功能，但密码键盘不可用，无法验证密码。本交易只能使用现金支付！";

// The characters are overwritten before clear(), which only resets the length and would leave the
// old bytes in the buffer.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

// Reads the division's result, so divideResult must be filled first. Cure types 17 and 18, a zero
// account part and red list state "2" or "3" rule the password out; after that only the flag "0"
// does, so an empty flag still asks for it.
bool TradeBase::IsPasswordRequired() {
  if (divideResult.curetype == 17 || divideResult.curetype == 18) return false;
  if (divideResult.personcountpay == 0) return false;
  const std::wstring& state = divideResult.person.redlist.text4;
  if (state == L"2" || state == L"3") return false;
  return pinCheckFlag != L"0";
}

bool TradeBase::CheckPassword() {
  if (!(stepResult = CheckKeypadAvailable())) return false;
  if (!(stepResult = ReadPinFromPad(0))) return false;
  // The PIN is already in accountDealRequest at this point. BuildAccountDealMap assigns keys
  // without clearing the map, so the password entry survives.
  BuildPasswordCheckRequest();
  if (!(stepResult = SendPasswordCheck())) return false;
  return stepResult = EvaluatePasswordCheck();
}

bool TradeBase::CheckKeypadAvailable() {
  if (keypadOpen != 0) return true;
  ShowMessage(WStringToString(kNoKeypad), 0);
  return false;
}

bool TradeBase::ReadPinFromPad(int mode) {
  return ReadPinForAmount(divideResult.personcountpay, mode, services::account::kPassword, [] {});
}

bool TradeBase::ReadPinForAmount(double amount, int mode, const std::wstring& key,
                                 const std::function<void()>& declined) {
  std::string line1 = WStringToString(L"金额:") + MoneyToString(amount);
  std::string line2;
  std::string displayMessage;
  CallDisplayStr(&line1, &line2, &displayMessage);
  Wipe(pinCiphertext);
  int r = CallGetPwd_Ciphertext(mode, 6, 30, &pinCiphertext, &resultMessage);
  // A good entry needs both a zero return and a non-empty text. The loop keeps no count of its
  // own: it ends with a good entry or when the operator declines, and its repeat reads use mode 1
  // whatever mode came in.
  while (r != 0 || pinCiphertext.empty()) {
    // A failed digest is a failed entry: never send a leftover password.
    Wipe(pinCiphertext);
    // Reset first, so that a 1 left from an earlier box cannot pass for a yes.
    msgboxButton = 0;
    ShowMessage(WStringToString(L"获取密码失败，提示信息为：") + resultMessage + WStringToString(L"，是否继续获取密码？"), 1);
    if (msgboxButton != 1) {
      declined();
      return false;
    }
    CallDisplayStr(&line1, &line2, &displayMessage);
    r = CallGetPwd_Ciphertext(1, 6, 30, &pinCiphertext, &resultMessage);
  }
  accountDealRequest[key] = StringToWString(pinCiphertext);
  return true;
}

void TradeBase::BuildPasswordCheckRequest() {
  BuildAccountDealMap(divideResult, services::account::kPasswordCheck, accountDealRequest);
  accountDealRequest[L"PSAM_ID"] = StringToWString(psamNo);
}

bool TradeBase::SendPasswordCheck() {
  LCYB::StatInfoSeq dropped;
  int r = mzClient->MZGeneralDeal(services::account::kPasswordCheck, StringToWString(drugStoreId), L"",
                                  accountDealRequest, accountDealReply, dropped);
  // The digest serves one check only.
  auto it = accountDealRequest.find(services::account::kPassword);
  // Done before the return code is looked at, so both copies of the password go even when the call
  // failed, and a retry has to read the pad again. The other keys stay in the map for the next
  // send.
  if (it != accountDealRequest.end()) {
    std::fill(it->second.begin(), it->second.end(), L'\0');
    accountDealRequest.erase(it);
  }
  Wipe(pinCiphertext);
  if (r == 0) return true;
  ShowMessage(WStringToString(L"网络故障，无法验证密码，本交易只能使用现金支付！"), 0);
  return false;
}

// Judges the reply of the latest send. A reply that is not "1" with a retry count of "2" leads to
// the question, a new PIN in mode 1 and another send, whose reply the next round judges. A false
// from one of the steps ends the check.
bool TradeBase::EvaluatePasswordCheck() {
  for (;;) {
    if (ReplyText(accountDealReply, services::account::kIsCorrect) == L"1") return true;
    if (!(stepResult = CheckRetryCount())) return false;
    if (!(stepResult = AskRetryPassword())) return false;
    if (!(stepResult = ReadPinFromPad(1))) return false;
    if (!(stepResult = SendPasswordCheck())) return false;
  }
}

bool TradeBase::CheckRetryCount() {
  if (ReplyText(accountDealReply, services::account::kRetryCount) != L"0") return true;
  ShowMessage(WStringToString(ReplyText(accountDealReply, services::account::kFailReason)) + WStringToString(L"本交易只能使用现金支付！"),
              0);
  return false;
}

bool TradeBase::AskRetryPassword() {
  msgboxButton = 0;
  ShowMessage(WStringToString(ReplyText(accountDealReply, services::account::kFailReason)) + WStringToString(L"是否继续验证密码？"), 1);
  return msgboxButton == 1;
}
