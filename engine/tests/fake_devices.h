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

  // PIN-pad library.
  int openKeyboardResult = 0;
  int openKeyboardCalls = 0;
  std::vector<int> pinResults;           // one per PIN read, the last repeating; default 0
  std::vector<std::string> pins;         // digits "typed", the last repeating
  std::vector<int> pinModes;             // modes asked
  std::vector<std::string> displayed;    // first lines shown
  std::vector<std::string> boxes;        // message box texts
  std::vector<int> buttons;              // answers of the boxes, the last repeating; default 1
  int encryptResult = 0;
  std::vector<std::string> encryptInputs;
  // Touch keyboard: -1 declines, 0 gives touchDigits.
  std::vector<int> touchResults;
  std::string touchDigits = "123456";
  int touchCalls = 0;

  void Reset() { *this = FakeDevices(); }
};

FakeDevices& Fake();
