/*
 * Runs card reader and PIN-pad exports inside one exception barrier, so that a standard exception
 * reaches the engine as a result code. A wrapper passes its arguments to its export through a
 * lambda, and Guard returns the export's own result unchanged or, after a throw, runs the
 * wrapper's failure handler first. The handlers differ in which outputs they reset. No state is
 * kept here between calls: the device handle travels through the caller.
 */
#include "engine/guarded_calls.h"

#include <exception>

#include "card/tuvak_chip.h"
#include "pin/pin_digest.h"
#include "pin/tuvak_keypad.h"

namespace {

// Runs call; a standard exception sets the message (when there is one to
// set) and gives -100. Other exceptions are not ours to handle.
template <class Call, class OnFailure>
int Guard(Call&& call, OnFailure&& onFailure) {
  try {
    // The call has to be made inside the try block, as the lambda does nothing until it is invoked
    // here.
    return call();
  } catch (const std::exception& e) {
    // The text is handed over while the exception is still alive, since the pointer from what()
    // may not outlive this block. An exception thrown by the handler itself is not caught here.
    onFailure(e.what());
    return kGuardedCallException;
  }
}

// The pointer is captured by value, because the returned lambda outlives this function's
// parameter. A null message drops the text, and the result code still tells of the failure.
auto SetMessage(std::string* message) {
  return [message](const char* what) {
    if (message) *message = what;
  };
}

}  // namespace

int CallOpen_CardDevice(std::string* providerName, std::string* readerPort, std::string* mode, int* handle,
                        std::string* terminalNo, std::string* message) {
  return Guard([&] { return Tvk_Open_CardDevice(providerName, readerPort, mode, handle, terminalNo, message); },
               [&](const char* what) {
                 // Only these two outputs are set after a throw; the handle keeps whatever it held
                 // at that moment, so it counts only when the result is not -100.
                 if (terminalNo) *terminalNo = "0";
                 if (message) *message = what;
               });
}

int CallClose_CardDevice(int handle, std::string* message) {
  return Guard([&] { return Tvk_Close_CardDevice(handle, message); }, SetMessage(message));
}

int CallReadCardPersonInfo(int handle, chip::CardPersonInfo* person, std::string* message) {
  return Guard([&] { return Tvk_ReadCardPersonInfo(handle, person, message); }, SetMessage(message));
}

int CallReadCardFirMZInfo(int handle, std::string* hospitalCode, double* date, std::string* message) {
  return Guard([&] { return Tvk_ReadCardFirMZInfo(handle, hospitalCode, date, message); }, [](const char*) {});
}

int CallReadCardMzInfo(int handle, chip::CardMzInfo* record, std::string* message) {
  return Guard([&] { return Tvk_ReadCardMzInfo(handle, record, message); }, SetMessage(message));
}

// The text and record are copied before Guard is entered, so an exception from copying them is not
// turned into -100.
int CallWriteCardMzInfo(int handle, std::string text, chip::CardMzInfo record, std::string* message) {
  return Guard([&] { return Tvk_WriteCardMzInfo(handle, text, record, message); }, SetMessage(message));
}

int CallWriteCardMzInfo2(int handle, std::string text, chip::CardMzInfo record, std::string* message) {
  return Guard([&] { return Tvk_WriteCardMzInfo2(handle, text, record, message); }, SetMessage(message));
}

int CallPrepareForSign(int handle, std::string* message) {
  return Guard([&] { return Tvk_PrepareForSign(handle, message); }, SetMessage(message));
}

int CallRsaSign(std::string data, std::string* signature, std::string* certSerial, std::string* message) {
  return Guard([&] { return Tvk_RsaSign(data, signature, certSerial, message); },
               [&](const char* what) {
                 // Both outputs are emptied so that a signature or serial filled in before the
                 // throw is not taken for a result.
                 if (signature) signature->clear();
                 if (certSerial) certSerial->clear();
                 if (message) *message = what;
               });
}

int CallUserCardPowerOff(int handle, std::string* message) {
  return Guard([&] { return Tvk_UserCardPowerOff(handle, message); }, SetMessage(message));
}

int CallWriteMZTradeInfo(int handle, std::string* unused, chip::MzTradeRecord* record, std::string* message) {
  return Guard([&] { return Tvk_WriteMZTradeInfo(handle, unused, record, message); }, SetMessage(message));
}

int CallCardInser(int handle, std::string* message) {
  return Guard([&] { return Tvk_CardInser(handle, message); }, SetMessage(message));
}

int CallGetApduErrDesc(int handle, std::string* message) {
  return Guard([&] { return Tvk_GetApduErrDesc(handle, message); }, SetMessage(message));
}

int CallOpenKeyboard(std::string* message) {
  return Guard([&] { return Tvk_OpenKeyboard(message); }, SetMessage(message));
}

int CallDisplayStr(std::string* line1, std::string* line2, std::string* message) {
  return Guard([&] { return Tvk_DisplayStr(line1, line2, message); }, SetMessage(message));
}

int CallGetPwd_Ciphertext(int mode, int pinLength, int timeoutSeconds, std::string* ciphertext,
                          std::string* message) {
  return Guard([&] { return Tvk_GetPwd_Ciphertext(mode, pinLength, timeoutSeconds, ciphertext, message); },
               SetMessage(message));
}

int CallShowMsgbox(std::string* text, std::string* title, int type, int* button, std::string* message) {
  return Guard([&] { return Tvk_ShowMsgbox(text, title, type, button, message); }, SetMessage(message));
}

int CallEncryptPwd(std::string* ciphertext, std::string* pin, std::string* message) {
  // The suffix is added inside the guarded lambda, so a failed allocation there also gives -100.
  // The caller's string stays changed whatever the result: a second call with it would digest the
  // PIN with two suffixes. Unlike the message, the pin pointer is used without a null check.
  return Guard(
      [&] {
        *pin += pin::kPinSuffix;
        return Tvk_EncryptPwd(ciphertext, pin, message);
      },
      SetMessage(message));
}

// Three fields get starting values; the others keep what the record type's own default
// initialisation gives them.
chip::CardPersonInfo MakeCardPersonInfo() {
  chip::CardPersonInfo person;
  person.sex = 1;
  person.cardkind = 2;
  person.cardversion = "2.0";
  return person;
}
