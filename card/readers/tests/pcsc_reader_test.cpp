// The PC/SC adapter against a scripted PC/SC: reader choice, the T=0 command
// shapes, GET RESPONSE and the results it hands on.
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/readers/pcsc_reader.h"

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;

// One scripted PC/SC for the whole program (the table holds plain functions).
struct FakePcsc {
  std::vector<std::string> readers;
  LONG establishResult = SCARD_S_SUCCESS;
  LONG connectResult = SCARD_S_SUCCESS;
  Bytes atr = {0x3B, 0x02, 0x14, 0x50};
  std::deque<Bytes> replies;  // what each transmission brings back
  std::vector<Bytes> sent;
  std::vector<std::string> connected;
  int released = 0;
  int disconnects = 0;
  // Backs the list that List hands out, so the pointer stays valid after the call; Free has
  // nothing to release because this string owns the bytes.
  std::string listBuffer;
};
// The functions in the table get no user data, so they reach the running test's script through
// this pointer. It is set from SetUp to TearDown, and a scripted call outside that span would
// dereference null.
FakePcsc* fake = nullptr;

LONG Establish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 7;
  return fake->establishResult;
}
LONG Release(SCARDCONTEXT) {
  ++fake->released;
  return SCARD_S_SUCCESS;
}
// Follows the auto-allocate convention: the readers argument is really the address of a char
// pointer, which receives the list. A zero ends each name and one more zero ends the list, so a
// lone "A AUTO" gives 8 bytes.
LONG List(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
  if (fake->readers.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  fake->listBuffer.clear();
  for (const auto& r : fake->readers) fake->listBuffer += r + '\0';
  fake->listBuffer += '\0';
  *reinterpret_cast<char**>(readers) = &fake->listBuffer[0];
  *length = static_cast<DWORD>(fake->listBuffer.size());
  return SCARD_S_SUCCESS;
}
LONG Free(SCARDCONTEXT, LPCVOID) { return SCARD_S_SUCCESS; }
// Records the name before returning the scripted result, so a refused connect is seen too. Handles
// follow the number of recorded names: the first is 101, and clearing the record starts again at
// 101.
LONG Connect(SCARDCONTEXT, LPCSTR reader, DWORD share, DWORD protocols, LPSCARDHANDLE card,
             LPDWORD) {
  EXPECT_EQ(share, static_cast<DWORD>(SCARD_SHARE_SHARED));
  EXPECT_EQ(protocols, static_cast<DWORD>(SCARD_PROTOCOL_T0));
  fake->connected.push_back(reader);
  *card = 100 + static_cast<SCARDHANDLE>(fake->connected.size());
  return fake->connectResult;
}
LONG Disconnect(SCARDHANDLE, DWORD disposition) {
  EXPECT_EQ(disposition, static_cast<DWORD>(SCARD_RESET_CARD));
  ++fake->disconnects;
  return SCARD_S_SUCCESS;
}
// Takes the buffer's capacity in and gives the ATR's length out; when the ATR does not fit,
// neither the buffer nor the length changes.
LONG Status(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE atr, LPDWORD atrLength) {
  if (fake->atr.size() > *atrLength) return SCARD_E_INSUFFICIENT_BUFFER;
  memcpy(atr, fake->atr.data(), fake->atr.size());
  *atrLength = static_cast<DWORD>(fake->atr.size());
  return SCARD_S_SUCCESS;
}
// Stores the command before looking for a reply, so a failed transmission still counts in sent. An
// empty queue makes the transmission fail, while an empty reply lets it succeed with no bytes.
// Scripted replies must fit the 512 bytes expected here.
LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE send, DWORD sendLength,
              SCARD_IO_REQUEST*, LPBYTE receive, LPDWORD receiveLength) {
  EXPECT_EQ(*receiveLength, 512u);
  fake->sent.emplace_back(send, send + sendLength);
  if (fake->replies.empty()) return SCARD_E_NO_SMARTCARD;
  const Bytes reply = fake->replies.front();
  fake->replies.pop_front();
  if (!reply.empty()) memcpy(receive, reply.data(), reply.size());
  *receiveLength = static_cast<DWORD>(reply.size());
  return SCARD_S_SUCCESS;
}
const char* ErrorText(LONG) { return "scripted failure"; }

const PcscApi kFakeApi = {&Establish, &Release, &List, &Free, &Connect,
                          &Disconnect, &Status, &Transmit, &ErrorText};

class PcscReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &state;
    state.readers = {"Virtual PCD AUTO 00 00", "Virtual PCD AUTO 00 01"};
  }
  void TearDown() override {
    // The adapter's destructor calls back into the fake, so it has to run before the pointer is
    // cleared.
    reader.reset();
    fake = nullptr;
  }

  // An adapter opened on the two readers, with both slots reset.
  XXReader& Opened() {
    reader = std::make_unique<XXReader>(kFakeApi);
    int handle = 55;
    EXPECT_EQ(reader->Open(&handle, "AUTO"), 0);
    EXPECT_EQ(handle, 55);
    unsigned char atr[40];
    int n = sizeof atr;
    EXPECT_EQ(reader->Reset(0, 1, atr, &n), 0);
    // Reset replaced the capacity with the ATR's length, here 4, so the capacity is set again for
    // the next call.
    n = sizeof atr;
    EXPECT_EQ(reader->Reset(0, 2, atr, &n), 0);
    state.connected.clear();
    return *reader;
  }

  FakePcsc state;
  std::unique_ptr<XXReader> reader;
};

// The match ignores case, so "auto" and "AuTo" both count for "AUTO"; the plain name is passed
// over and the third match goes unused. Slot 1 connects to the first match, slots 2 and 3 both to
// the second.
TEST_F(PcscReaderTest, FirstTwoMatchingNamesInListOrderServeCardAndPsam) {
  state.readers = {"Plain Reader 00 00", "ACS auto 00 00", "Other AuTo 01 00", "Third AUTO 02 00"};
  XXReader r(kFakeApi);
  int handle = 0;
  EXPECT_EQ(r.Open(&handle, "AUTO"), 0);
  EXPECT_EQ(r.userCardReaderName(), "ACS auto 00 00");
  EXPECT_EQ(r.psamReaderName(), "Other AuTo 01 00");
  unsigned char atr[40];
  for (int slot : {1, 2, 3}) {
    int n = sizeof atr;
    EXPECT_EQ(r.Reset(0, slot, atr, &n), 0);
  }
  EXPECT_EQ(state.connected, (std::vector<std::string>{"ACS auto 00 00", "Other AuTo 01 00",
                                                        "Other AuTo 01 00"}));
  EXPECT_STREQ(r.lastLogLine(), "");
}

TEST_F(PcscReaderTest, OpenThrowsUnlessTwoNamesMatch) {
  for (auto readers : {std::vector<std::string>{"One AUTO 00 00", "Plain 00 00"},
                       std::vector<std::string>{"Plain 00 00"}}) {
    state.readers = readers;
    XXReader r(kFakeApi);
    int handle = 0;
    EXPECT_THROW(r.Open(&handle, "AUTO"), std::exception);
  }
}

// The context exists before the reader list is asked for, so a constructor that fails on an empty
// list must release it itself: no destructor runs for an object whose constructor threw.
TEST_F(PcscReaderTest, ConstructionThrowsWithoutPcscOrReaders) {
  state.readers.clear();
  EXPECT_THROW(XXReader{kFakeApi}, std::runtime_error);
  EXPECT_EQ(state.released, 1);
  state.readers = {"A AUTO"};
  state.establishResult = SCARD_E_NO_SERVICE;
  EXPECT_THROW(XXReader{kFakeApi}, std::runtime_error);
}

// Twelve readers are offered and ten kept. The first name has 120 + 6 + 1 = 127 characters and
// must reach Connect uncut.
TEST_F(PcscReaderTest, KeepsTenNamesOfFullLength) {
  state.readers.clear();
  for (int i = 0; i < 12; ++i)
    state.readers.push_back(std::string(120, 'R') + " AUTO " + std::to_string(i));
  XXReader r(kFakeApi);
  ASSERT_EQ(r.readerNames().size(), 10u);
  int handle = 0;
  ASSERT_EQ(r.Open(&handle, "auto"), 0);
  EXPECT_EQ(r.userCardReaderName(), state.readers[0]);
  unsigned char atr[40];
  int n = sizeof atr;
  EXPECT_EQ(r.Reset(0, 1, atr, &n), 0);
  EXPECT_EQ(state.connected.back(), state.readers[0]);
}

TEST_F(PcscReaderTest, ResetGivesTheAtrWithinTheCallersCapacity) {
  XXReader& r = Opened();
  state.atr = Bytes(33, 0x3B);
  unsigned char atr[40];
  int n = sizeof atr;
  EXPECT_EQ(r.Reset(0, 1, atr, &n), 0);
  EXPECT_EQ(n, 33);
  n = 20;  // too small a buffer: refused, nothing written past it
  EXPECT_EQ(r.Reset(0, 1, atr, &n), kReaderFailure);
  EXPECT_EQ(n, 20);
  state.atr.clear();
  n = sizeof atr;
  EXPECT_EQ(r.Reset(0, 1, atr, &n), kReaderFailure);
  state.connectResult = SCARD_E_NO_SMARTCARD;
  EXPECT_EQ(r.Reset(0, 1, atr, &n), kReaderFailure);
  EXPECT_GE(state.disconnects, 3);
}

struct CommandCase {
  const char* name;
  Bytes command;
  size_t sentLength;
};

// The fifth byte, P3, tells how many data bytes follow. In the first case it is 2, so 5 + 2 = 7
// bytes go out and the eighth, Le, is dropped; in a command of just five bytes P3 is itself Le and
// stays. The 0x80 cases would go wrong if P3 were read as a signed char, where it is -128.
TEST_F(PcscReaderTest, TrailingLeIsDroppedOnlyAfterData) {
  const CommandCase cases[] = {
      {"case 4 with Le", {0x00, 0x88, 0x00, 0x00, 0x02, 0x11, 0x22, 0x08}, 7},
      {"case 3", {0x00, 0xD6, 0x00, 0x00, 0x02, 0x11, 0x22}, 7},
      {"case 2", {0x00, 0xB0, 0x00, 0x00, 0x90}, 5},
      {"case 3 with P3 0x80", Bytes(5 + 0x80, 0x80), 5 + 0x80},
      {"case 4 with P3 0x80", Bytes(5 + 0x80 + 1, 0x80), 5 + 0x80},
  };
  XXReader& r = Opened();
  for (const auto& c : cases) {
    const Bytes& command = c.command;
    state.replies = {{0x90, 0x00}};
    state.sent.clear();
    unsigned char response[300];
    int n = 77;
    EXPECT_EQ(r.ApduCommand(0, 1, command.data(), static_cast<int>(command.size()), response, &n),
              0x9000)
        << c.name;
    ASSERT_EQ(state.sent.size(), 1u) << c.name;
    EXPECT_EQ(state.sent[0].size(), c.sentLength) << c.name;
    EXPECT_EQ(n, 0) << c.name;  // status alone: no data
  }
}

TEST_F(PcscReaderTest, ResultsOfAnExchange) {
  struct Case {
    const char* name;
    std::deque<Bytes> replies;
    int result;
    int length;  // -1: unchanged
  };
  Bytes data16(16, 0xAB);
  Bytes withOk = data16;
  withOk.insert(withOk.end(), {0x90, 0x00});
  Bytes withWarning = data16;
  withWarning.insert(withWarning.end(), {0x62, 0x83});
  // A queue of {{}} holds one empty reply, whereas {} holds none and makes the first transmission
  // fail. In the failed GET RESPONSE case the queue runs dry at the second transmission, and that
  // PC/SC code is returned as it is instead of kReaderFailure. A lone 0x6E becomes the high byte
  // of 0x6E00.
  const Case cases[] = {
      {"61 10 then data", {{0x61, 0x10}, withOk}, 0x9000, 16},
      {"refusal", {{0x6A, 0x82}}, 0x6A82, -1},
      {"data with a warning is not success", {withWarning}, 0x6283, -1},
      {"one byte", {{0x6E}}, 0x6E00, -1},
      {"nothing", {{}}, kReaderNoAnswer, -1},
      {"failed GET RESPONSE", {{0x61, 0x10}}, static_cast<int>(SCARD_E_NO_SMARTCARD), -1},
      {"failed transmission", {}, kReaderFailure, -1},
  };
  XXReader& r = Opened();
  for (const auto& c : cases) {
    state.replies = c.replies;
    state.sent.clear();
    const unsigned char command[] = {0x00, 0xB2, 0x01, 0x84, 0x10};
    unsigned char response[64] = {};
    int n = 99;
    EXPECT_EQ(r.ApduCommand(0, 2, command, sizeof command, response, &n), c.result) << c.name;
    EXPECT_EQ(n, c.length < 0 ? 99 : c.length) << c.name;
    // Picks out the "61 10" case by its name. The 0x10 of that status becomes the last byte of the
    // follow-up command, whose 18-byte reply is 16 bytes of data plus the status.
    if (c.name[0] == '6') {
      ASSERT_EQ(state.sent.size(), 2u);
      EXPECT_EQ(state.sent[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
      EXPECT_EQ(response[15], 0xAB);
    }
  }
  EXPECT_STREQ(r.lastLogLine(), "");
}

// The 100 data bytes exceed the capacity of 50 passed in n, so the call fails although the card
// answered 0x9000.
TEST_F(PcscReaderTest, DataBeyondTheCallersCapacityFails) {
  XXReader& r = Opened();
  Bytes reply(100, 0x11);
  reply.insert(reply.end(), {0x90, 0x00});
  state.replies = {reply};
  const unsigned char command[] = {0x00, 0xB0, 0x00, 0x00, 0x64};
  unsigned char response[50];
  int n = sizeof response;
  EXPECT_EQ(r.ApduCommand(0, 1, command, sizeof command, response, &n), kReaderFailure);
}

TEST_F(PcscReaderTest, CloseDisconnectsEveryCardAndReleasesOnce) {
  XXReader& r = Opened();
  state.disconnects = 0;
  EXPECT_EQ(r.Close(0), 0);
  EXPECT_EQ(state.disconnects, 2);
  EXPECT_EQ(state.released, 1);
  reader.reset();
  EXPECT_EQ(state.released, 1);  // the destructor does not release twice
  // The temporary lives to the end of this statement, so its destructor has released its own
  // context before the next check.
  EXPECT_EQ(XXReader(kFakeApi).CardInsert(0, 1), 0);
  EXPECT_EQ(state.released, 2);
}

TEST_F(PcscReaderTest, UnknownSlotReaderGivesMinusOne) {
  XXReader r(kFakeApi);  // not opened: no reader chosen
  unsigned char atr[40];
  int n = sizeof atr;
  EXPECT_EQ(r.Reset(0, 1, atr, &n), kReaderFailure);
  const unsigned char command[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(r.ApduCommand(0, 1, command, sizeof command, atr, &n), kReaderFailure);
}

}  // namespace
}  // namespace chip
