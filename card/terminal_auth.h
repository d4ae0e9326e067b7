#pragma once
// Device opening with the PSAM's terminal number, the online authorisation
// businesses of the credential service and their request serials.
#include <string>

namespace chip {

// "GET_HOSPCODE" (reply: HospCode), "POWER_ON_AUTH" and "CARD_AUTH" (reply:
// encryptData). 0 with the reply; otherwise -1, or for POWER_ON_AUTH 2 (a
// refusal) / -1 (a message coded 1000 to 1998), with the service's texts
// appended to errorText.
int OnlineAuthRequest(const std::string& business, const std::string& payload, std::string* reply,
                      std::string* errorText);

// A new GUID as 32 hexadecimal characters (the third group in lower case).
int MakeRequestSerial(std::string* serial, std::string* errorText);

// Key pair of trade writes by the mode number.
struct ModeKeys {
  unsigned char version;
  unsigned char id;
};
ModeKeys ModeKeysFor(int mode);
// The mode text read as a decimal integer; not a number: 0.
int ModeNumber(const std::string& text);

int OpenCardDevice(const std::string& mode, int* handle, std::string* terminalNo,
                   std::string* message);
int CloseCardDevice(int handle, std::string* message);

}  // namespace chip
