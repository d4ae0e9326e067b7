#pragma once
// PIN, signature and device-state operations behind the exports of the same
// names; each reports like an export (result, message with its suffix).
#include <string>

namespace chip {

int VerifyPin(std::string* message);
int ChangePin(std::string* message);
int ChangePinData(const std::string& oldPin, const std::string& newPin, std::string* message);
int RsaSign(const std::string& data, std::string* signature, std::string* certSerial,
            std::string* message);
int UnLockPin(std::string* message);
int CardInser(int handle, std::string* message);
int UserCardPowerOff(std::string* message);
int PrepareForSign(std::string* message);
int GetApduErrDesc(std::string* message);
int GetMedicareAuth(std::string* message);

// Digits packed two to a byte, high half first ('A'-'F' and 'a'-'f' give 10
// to 15, any other character its low four bits).
std::string PackPinPairs(const std::string& pin);

}  // namespace chip
