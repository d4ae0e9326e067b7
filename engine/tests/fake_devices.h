#pragma once
// Stand-in definitions of the card and PIN-pad exports for the engine's
// tests: each answers from this script and records what it was given.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "card/records.h"

struct FakeDevices {
  // Card library.
  int openResult = 0;
  std::string openMessage;
  std::string terminalNo = "123456789012";
  int handle = 7;
  int closeResult = 0;
  int closeCalls = 0;
  int readPersonResult = 0;
  chip::CardPersonInfo person;
  double referenceDateSeen = 0;
  int personReads = 0;
  int readFirstResult = 0;
  int mzInfoResult = 0;
  chip::CardMzInfo mzInfo;
  int insertResult = 0;
  // Treatment records: the years read, and what was written (manual number
  // and record) by the treatment write.
  std::vector<int> mzInfoYears;
  int writeMzInfoResult = 0;
  std::vector<std::pair<std::string, chip::CardMzInfo>> mzInfoWrites;
  std::vector<std::string> modesSeen;
  bool throwOnOpen = false;

  // Signature, card writes and power-off of a confirmation.
  int prepareSignResult = 0;
  int signResult = 0;
  bool signThrows = false;
  std::string signSerial = "00a1b2c3d4e5f607";
  // The Base64 signature of a text; without one a fixed text stands in.
  std::function<std::string(const std::string&)> signer;
  std::vector<std::string> signedTexts;
  // The treatment write after a trade (manual number and record, failed
  // writes too).
  int writeMzInfo2Result = 0;
  std::vector<std::pair<std::string, chip::CardMzInfo>> mzInfo2Writes;
  int writeTradeResult = 0;
  std::vector<chip::MzTradeRecord> writtenTrades;
  int powerOffResult = 0;
  int powerOffCalls = 0;
  std::string apduLogLine = "80360000";

  // PIN-pad library.
  int openKeyboardResult = 0;
  int openKeyboardCalls = 0;
  std::vector<int> pinResults;         // one per PIN read, the last repeating; default 0
  std::vector<std::string> pins;       // digits "typed", the last repeating
  std::vector<int> pinModes;           // modes asked
  std::vector<std::string> displayed;  // first lines shown
  std::vector<std::string> boxes;      // message box texts
  std::vector<int> buttons;            // answers of the boxes, the last repeating; default 1
  int encryptResult = 0;
  std::vector<std::string> encryptInputs;
  // Touch keyboard: -1 declines, 0 gives touchDigits.
  std::vector<int> touchResults;
  std::string touchDigits = "123456";
  int touchCalls = 0;

  void Reset() { *this = FakeDevices(); }
};

FakeDevices& Fake();
