// The card holder's password on the QELN route: the PIN on the pad or the
// touch keyboard, the service's check, and the correction of the divided
// trade for the outcome.
#include <algorithm>
#include <vector>

#include "support/pharmecy_config.h"
#include "support/text_convert.h"
#include "support/number_text.h"
#include "engine/guarded_calls.h"
#include "engine/trade_base.h"
#include "pin/tuvak_touch_keys.h"

namespace {

constexpr wchar_t kCheckBusiness[] = L"NEW_ACC_CHECKPASSWORD";
constexpr wchar_t kNoKeypad[] =
    L"该用户已开通密码认证功能，但密码键盘不可用，无法验证密码。本交易只能使用现金支付！";
constexpr wchar_t kHolderDeclined[] =
    L"该用户已开通密码认证功能，但本笔交易用户取消密码验证。本交易只能使用现金支付！";
constexpr wchar_t kRefused[] = L"该用户已开通密码认证功能，但本笔交易密码验证失败。本交易只能使用现金支付！失败原因：";

std::wstring Reply(const LCYB::StringMap& reply, const wchar_t* key) {
  auto it = reply.find(key);
  return it == reply.end() ? std::wstring() : it->second;
}

template <class T>
void Wipe(T& text) {
  std::fill(text.begin(), text.end(), typename T::value_type());
  text.clear();
}

}  // namespace

bool TradeBase::RecorrectQeln(const std::wstring& code) {
  const std::wstring tradeno = qelnResult.tradeno;
  LCYBQELN::StatInfoSeq list;
  if (qelnClient->RecorrectDivideResult(tradeno, code, qelnResult, list) != 0) {
    qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
    resultState = 4;
    return false;
  }
  return true;
}

bool TradeBase::CheckPasswordQeln() {
  touchKeysNotShown = false;
  if (qelnResult.text3 != L"1") return RecorrectQeln(L"8");
  // Read once for the whole check, every PIN entry of it included.
  const PharmecyConfig current;
  if (keypadOpen == 0 && current.ZEBUseSoftKB == "0") {
    if (qelnResult.personcountpay <= 0.0001) return false;
    ShowMessage(WStringToString(kNoKeypad), 0);
    return RecorrectQeln(L"9");
  }
  accountDealRequest[L"psnno"] = Reply(qelnResult.person.extension, L"psnno");
  accountDealRequest[L"icno"] = qelnResult.person.ic_no;
  accountDealRequest[L"tradeno"] = qelnResult.tradeno;

  int taken = TakePinQeln(0, current);
  if (taken != 1) return taken == 0;
  {
    LCYBQELN::StatInfoSeq list;
    if (!SendPasswordCheckQeln(list)) {
      qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
      resultState = 4;
      return false;
    }
  }
  for (;;) {
    const std::wstring flag = Reply(accountDealReply, L"verifypasswordflag");
    if (flag == L"0") return RecorrectQeln(L"0");
    if (flag == L"2" || flag == L"3") {
      ShowMessage(WStringToString(kRefused) + WStringToString(Reply(accountDealReply, L"failrea")), 0);
      if (!RecorrectQeln(flag)) return false;
      resultState = 5;
      return true;
    }
    taken = TakePinQeln(0, current);
    if (taken != 1) return taken == 0;
    if (!SendPasswordCheckQeln(qelnMessages)) {
      resultState = 4;
      return false;
    }
  }
}

bool TradeBase::SendPasswordCheckQeln(LCYBQELN::StatInfoSeq& list) {
  int r = qelnClient->MZGeneralDeal(kCheckBusiness, StringToWString(drugStoreId), L"", accountDealRequest,
                                    accountDealReply, list);
  // The digest serves one check only.
  Wipe(accountDealRequest[L"password"]);
  accountDealRequest.erase(L"password");
  Wipe(pinCiphertext);
  return r == 0;
}

int TradeBase::TakePinQeln(int mode, const PharmecyConfig& current) {
  if (current.ZEBUseSoftKB != "1") return ReadPinFromPadQeln(mode) ? 1 : -1;
  std::vector<wchar_t> digits(64, L'\0');
  int r = fnTuvakTouchKeys(digits.data());
  if (r == kTouchKeysNotShown) {
    // Nobody could be asked: the step fails (the division says why), and
    // the trade is not divided again without the account as if the holder
    // had declined.
    touchKeysNotShown = true;
    return -1;
  }
  if (r == -1) {
    ShowMessage(WStringToString(kHolderDeclined), 0);
    if (!RecorrectQeln(L"7")) return -1;
    resultState = 5;
    return 0;
  }
  std::string pin = WStringToString(std::wstring(digits.data()));
  Wipe(digits);
  std::string ciphertext;
  std::string message;
  int encrypted = r == 0 ? CallEncryptPwd(&ciphertext, &pin, &message) : r;
  Wipe(pin);
  if (encrypted != 0 || ciphertext.empty()) {
    // Never check with a password left over from an earlier entry.
    resultMessage = message;
    return -1;
  }
  accountDealRequest[L"password"] = StringToWString(ciphertext);
  Wipe(ciphertext);
  return 1;
}

bool TradeBase::ReadPinFromPadQeln(int mode) {
  // The QELN service names the field in lower case.
  return ReadPinForAmount(qelnResult.personcountpay, mode, L"password", [this] {
    if (RecorrectQeln(L"7")) resultState = 5;
  });
}
