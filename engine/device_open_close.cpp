// Open and Close of the card devices, and the three small device queries.
#include <exception>

#include "engine/error_report/client_error_report.h"
#include "support/text_convert.h"
#include "engine/version_check.h"
#include "engine/guarded_calls.h"
#include "engine/trade_base.h"
#include "platform/com_runtime/bstr.h"

namespace {

constexpr wchar_t kOpenFailed[] = L"打开设备失败：";
constexpr wchar_t kPsamWarning[] =
    L"无法验证PSAM卡有效性，请操作员注意禁止使用挂失PSAM卡结算，否则会产生医保拒付。提示信息为：";

// The slot must hold NULL or a BSTR the caller gives up: its old value is freed before the new one
// takes its place, so an uninitialised pointer there would be freed too.
void SetBstr(BSTR* slot, const std::string& narrow) {
  SysFreeString(*slot);
  *slot = platform::com::AllocFromNarrow(narrow);
}

// Empty when the service sent no messages, since front() of an empty sequence is undefined.
std::string FirstText(const LCYBQELN::StatInfoSeq& messages) {
  return messages.empty() ? std::string() : WStringToString(messages.front().text);
}

// Gives the text for a reader code and sets a three-way state: 1 for a card present (code 0), 0
// for no card (-2), -1 for the rest. The -1 is set first, so a failure such as -8 or an unknown
// code only has to return its text.
std::string PresenceText(int code, int& iResult) {
  iResult = -1;
  switch (code) {
    case 0:
      iResult = 1;
      return WStringToString(L"有卡");
    case -2:
      iResult = 0;
      return WStringToString(L"卡片不存在");
    case -1:
      return WStringToString(L"读卡器未打开");
    case -3:
      return WStringToString(L"卡片无响应");
    case -4:
      return WStringToString(L"卡片未上电");
    case -5:
      return WStringToString(L"不支持的卡座");
    case -6:
      return WStringToString(L"非法APDU单元");
    case -7:
      return WStringToString(L"命令执行失败");
    case -8:
      return WStringToString(L"通讯错误");
    case -9:
      return WStringToString(L"其它未定义的错误信息");
    case -10:
      return WStringToString(L"错误的设备句柄");
    default:
      return WStringToString(L"未知错误");
  }
}

}  // namespace

// Each step can end the opening. The card device's answer picks the path: 0 goes on to the PSAM
// check, keypad and resend; 1 skips the PSAM check and keypad; 2 also skips the resend.
// resultState ends as 2 for success, 0 for a warning with the device still usable, and 1 for a
// refusal.
void TradeBase::Open() {
  if (!RefuseSecondOpen()) return;
  deviceOpened = 0;
  resultState = 2;
  deviceOpened = 1;
  if (!CheckComponentVersion()) return;
  int opened = OpenCardDevice();
  if (opened == 1) {
    ResendLocalErrorLog(ErrorLogFolder(), qelnClient.get());
    resultState = 2;
    deviceOpened = 1;
    return;
  }
  if (opened == 2) {
    resultMessage = WStringToString(kPsamWarning) + resultMessage;
    resultState = 0;
    deviceOpened = 1;
    return;
  }
  // OpenCardDevice has already set the message, resultState and deviceOpened for this answer.
  if (opened != 0) return;
  if (!CheckPsam()) return;
  OpenKeypad();
  // Also reached after a PSAM warning, because CheckPsam returns true for it.
  ResendLocalErrorLog(ErrorLogFolder(), qelnClient.get());
}

// Has to run before Open resets deviceOpened: a refusal leaves the device that is already open,
// and its handle, as they were.
bool TradeBase::RefuseSecondOpen() {
  if (deviceOpened == 0) return true;
  resultMessage = WStringToString(L"不允许重复打开设备！");
  resultState = 1;
  return false;
}

bool TradeBase::CheckComponentVersion() {
  const int checked =
      CheckVersionAndUpgrade(config.SystemVar, componentVersion, moduleDirectory, resultMessage, &versionAfterRepair);
  // Taken over before the result is looked at, so a failed check still leaves its reported version
  // in config. An empty text keeps the configured one.
  if (!versionAfterRepair.empty()) config.SystemVar = versionAfterRepair;
  if (checked == 0) return true;
  resultMessage = WStringToString(kOpenFailed) + resultMessage;
  resultState = 1;
  deviceOpened = 0;
  return false;
}

// Answers 0, 1 and 2 come back with deviceOpened at 0 and resultState untouched, for the caller to
// settle. Any other answer, or an exception, becomes -1 with the refusal fully set here.
int TradeBase::OpenCardDevice() {
  deviceOpened = 0;
  try {
    // Local copies, because the call takes pointers to changeable strings and config must keep its
    // values.
    std::string provider = config.PriovderName;
    std::string port = config.ReaderPort;
    std::string mode = "1";
    int r = CallOpen_CardDevice(&provider, &port, &mode, &deviceHandle, &psamNo, &resultMessage);
    if (r == 0 || r == 1 || r == 2) return r;
    resultMessage = WStringToString(kOpenFailed) + resultMessage;
  } catch (const std::exception& e) {
    resultMessage = WStringToString(kOpenFailed) + std::string(e.what());
  } catch (...) {
    resultMessage = WStringToString(L"读取配置文件错误！(未知异常)");
  }
  resultState = 1;
  deviceOpened = 0;
  return -1;
}

// False means the device was closed again and the opening is refused. An answer of -1 is a warning
// and keeps the device open; another non-zero answer, or 0 with `valid` at 0, closes it.
bool TradeBase::CheckPsam() {
  int valid = 0;
  // At most the first 8 and 12 characters are sent; substr from 0 takes a shorter text whole
  // instead of throwing.
  int r = qelnClient->GetPosState(StringToWString(drugStoreId.substr(0, 8)), StringToWString(psamNo.substr(0, 12)),
                                  valid, qelnMessages);
  if (r == -1) {
    resultMessage = WStringToString(kPsamWarning) + FirstText(qelnMessages);
    resultState = 0;
    deviceOpened = 1;
    return true;
  }
  if (r != 0) {
    // The devices count as closed, so the card device is closed too.
    std::string ignored;
    CallClose_CardDevice(deviceHandle, &ignored);
    resultMessage =
        WStringToString(L"由于网络中断，无法验证PSAM卡有效性，该设备不能使用，请确保与中心端的网络连接正常后才可进行后续操作。");
    resultState = 1;
    deviceOpened = 0;
    return false;
  }
  if (valid == 0) {
    // The close is given resultMessage to write to, so the refusal text is set after it.
    CallClose_CardDevice(deviceHandle, &resultMessage);
    resultMessage = WStringToString(L"终端机编号不符，该设备不能使用。提示信息为：") + FirstText(qelnMessages);
    resultState = 1;
    deviceOpened = 0;
    return false;
  }
  deviceOpened = 1;
  return true;
}

// Runs only for a configured hardware keypad that the soft keyboard does not replace. A failure is
// shown in a box and noted in keypadOpen, but the card device stays open and resultState is
// unchanged.
void TradeBase::OpenKeypad() {
  if (config.KeyBoardFlag != "1" || config.ZEBUseSoftKB == "1") return;
  std::string message;
  if (CallOpenKeyboard(&message) == 0) {
    keypadOpen = 1;
  } else {
    keypadOpen = 0;
    std::string text = WStringToString(L"密码键盘打开失败");
    std::string title = WStringToString(kMessageBoxTitle);
    CallShowMsgbox(&text, &title, 0, &msgboxButton, &message);
  }
  // Appended so that a PSAM warning already there survives: "a" and "b" give "a;b".
  resultMessage += ";" + message;
}

void TradeBase::Close() {
  if (!RequireOpen()) return;
  CloseCardDevice();
}

bool TradeBase::RequireOpen() {
  if (deviceOpened != 0) return true;
  resultMessage = WStringToString(kOpenFirst);
  resultState = 1;
  return false;
}

// When the close fails, deviceOpened and personRead stay as they were, so Close can be tried
// again. Clearing personRead on success makes a division ask for the person to be read anew.
bool TradeBase::CloseCardDevice() {
  if (CallClose_CardDevice(deviceHandle, &resultMessage) != 0) {
    resultState = 1;
    return false;
  }
  personRead = 0;
  resultState = 2;
  deviceOpened = 0;
  return true;
}

void TradeBase::CardInsertState(int* iResult, BSTR* ErrMsg) {
  if (deviceOpened == 0) {
    // Never leave the caller's own value to be read back as a card state.
    *iResult = -1;
    SetBstr(ErrMsg, WStringToString(kOpenFirst));
    return;
  }
  std::string scratch;
  // The call's own text is dropped; the caller gets the one PresenceText chooses for the code.
  int code = CallCardInser(deviceHandle, &scratch);
  int answer = -1;
  const std::string text = PresenceText(code, answer);
  *iResult = answer;
  SetBstr(ErrMsg, text);
}

void TradeBase::GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) {
  if (deviceOpened != 0) {
    *lDevId = deviceHandle;
    SetBstr(ErrMsg, WStringToString(L"成功"));
  } else {
    // No device: 0, never the caller's own value read back as a handle.
    *lDevId = 0;
    SetBstr(ErrMsg, WStringToString(kOpenFirst));
  }
}

// Answers from the configuration, so it works before Open and leaves resultState and resultMessage
// alone.
void TradeBase::GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) {
  SetBstr(DrugStoreID, config.DrugStoreID);
  SetBstr(ErrMsg, WStringToString(L"成功"));
}
