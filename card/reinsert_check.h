#pragma once
// What the writers that must be sure of the card share: the user card's
// reset with its answer kept, the operator's re-insert prompt, and the
// comparison of the insurance manual number on the card with the caller's.
#include <string>

#include "card/card_terminal.h"

namespace chip {

// The user card's answer to reset, in a buffer that holds any answer.
struct UserCardAtr {
  unsigned char bytes[64] = {};
  int length = 0;
  // Bytes 10-17: the factor of the issuing keys.
  const unsigned char* IssuingFactor() const { return bytes + 10; }
  // The last 8 bytes: the factor of the legality check and the trade keys.
  const unsigned char* LastEight() const { return bytes + length - 8; }
};

// The shortest answers that hold the factors read from them: bytes 10-17
// (and the last 8), or the last 13 (tail and factor, as the person read).
constexpr int kIssuingAtrLength = 18;
constexpr int kTradeAtrLength = 13;

// Selects slot 1 and resets the user card. 0, or the reset's code; an answer
// shorter than `minimumLength` counts as no answer.
int ResetUserCard(CardTerminal& t, UserCardAtr& atr, int minimumLength = kIssuingAtrLength);

// The modal box "提示" with `textUtf8` and an OK button. False when no dialog
// form could show it.
bool ShowReinsertPrompt(const std::string& textUtf8);

// The prompt could not be shown: message with the suffix (function,
// 0x10025); returns -1. Nothing has been written.
int PromptNotShown(std::string* message, int function);

// Reads the 12 bytes of the manual number of the card present (binary file
// 0x0C): 0 when they equal `manualNo`. A failed read gives "读公共信息错误！"
// (the communication text for -8 when `communicationText`) and its code; a
// different number selects the MF and gives "第二次插入的社保卡不是您要写的
// 社保卡！" with the select's status in the suffix, and -1.
int CheckSameCard(CardTerminal& t, const std::string& manualNo, int function,
                  std::string* message, bool communicationText);

// "第二次插入的社保卡不是您要写的社保卡！" after selecting the MF; -1.
int RefuseOtherCard(CardTerminal& t, int function, std::string* message);

}  // namespace chip
