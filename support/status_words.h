#pragma once
// The status words (SW1 SW2) a card answers a command with, named once for
// the card library, its reader adapters and the signing library.
namespace sw {

constexpr int kSuccess = 0x9000;
// 61xx: the card has xx response bytes ready for a GET RESPONSE.
constexpr int kResponseReady = 0x6100;
constexpr int kResponseReadyLast = 0x61FF;
// 63Cx: a PIN check failed, x tries left.
constexpr int kPinRetries = 0x63C0;
constexpr int kPinRetriesLast = 0x63CF;
constexpr int kWrongLength = 0x6700;
constexpr int kSecureMessagingUnsupported = 0x6882;
constexpr int kNoInformation = 0x6900;
constexpr int kCommandNotAllowed = 0x6901;
constexpr int kIncompatibleFile = 0x6981;
constexpr int kSecurityStatusNotSatisfied = 0x6982;
constexpr int kBlocked = 0x6983;
constexpr int kConditionsNotSatisfied = 0x6985;
constexpr int kNoCurrentFile = 0x6986;
constexpr int kSecureMessagingDataWrong = 0x6988;
constexpr int kWrongData = 0x6A80;
constexpr int kFunctionUnsupported = 0x6A81;
constexpr int kFileNotFound = 0x6A82;
constexpr int kRecordNotFound = 0x6A83;
constexpr int kWrongP1P2 = 0x6A86;
constexpr int kKeyNotFound = 0x6A88;
constexpr int kInstructionUnsupported = 0x6D00;
constexpr int kInvalidData = 0x6F00;

// The count of tries left of a 63Cx answer.
constexpr int PinTriesLeft(int status) { return status & 0x0F; }

}  // namespace sw
