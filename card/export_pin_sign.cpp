// PIN, signature and device-state exports. None adopts its handle argument.
#include "card/pin_sign.h"
#include "card/tuvak_chip.h"

// Passes the PIN, signing and device-state calls straight on to chip, whose return codes come back
// unchanged. The unnamed int arguments are dropped; Tvk_CardInser is the one export here that
// hands its handle on. No state is kept between calls.
TVK_EXPORT int Tvk_VerifyPin(std::string* message) { return chip::VerifyPin(message); }
TVK_EXPORT int Tvk_ChangePin(std::string* message) { return chip::ChangePin(message); }
TVK_EXPORT int Tvk_ChangePinData(int, std::string oldPin, std::string newPin,
                                 std::string* message) {
  const int r = chip::ChangePinData(oldPin, newPin, message);
  // Both PINs arrive by value, so this overwrites the function's own copies; r is held until that
  // is done.
  std::fill(oldPin.begin(), oldPin.end(), '\0');
  std::fill(newPin.begin(), newPin.end(), '\0');
  return r;
}
TVK_EXPORT int Tvk_RsaSign(std::string data, std::string* signature, std::string* certSerial,
                           std::string* message) {
  return chip::RsaSign(data, signature, certSerial, message);
}
TVK_EXPORT int Tvk_UnLockPin(std::string* message) { return chip::UnLockPin(message); }
TVK_EXPORT int Tvk_CardInser(int handle, std::string* message) {
  return chip::CardInser(handle, message);
}
TVK_EXPORT int Tvk_UserCardPowerOff(int, std::string* message) {
  return chip::UserCardPowerOff(message);
}
TVK_EXPORT int Tvk_PrepareForSign(int, std::string* message) {
  return chip::PrepareForSign(message);
}
TVK_EXPORT int Tvk_GetApduErrDesc(int, std::string* message) {
  return chip::GetApduErrDesc(message);
}
TVK_EXPORT int Tvk_GetMedicareAuth(int, std::string* message) {
  return chip::GetMedicareAuth(message);
}
