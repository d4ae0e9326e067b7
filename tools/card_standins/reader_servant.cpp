// Stand-in for the local reader service (Device::Reader): drives the card
// simulator, slot 1 the user card and slots 2 and 3 the PSAM. Operation ids
// are handed out counting up from 1.

#include "ReaderIce.h"
#include "card_standin.h"
#include "platform/codepage.h"
#include "tools/card_simulator/sim_config.h"

namespace standins {

namespace {

// PIN-bearing commands are recorded by their header only.
std::string Recorded(const std::string& commandHex) {
  const std::string head = commandHex.substr(0, 4);
  // Ten hex digits are five bytes: CLA, INS, P1, P2 and the length. So 0020000003123456 is
  // recorded as 0020000003, and the three data bytes are dropped.
  if (head == "0020" || head == "805E" || head == "8424") return commandHex.substr(0, 10);
  return commandHex;
}

// Each call first registers its connection through Begin. Card calls then go to the simulator
// under the server's simulatorMutex, while the open state and the operation ids live here.
// Failures are returned as negative numbers with a text in error.
class ReaderServant : public Device::Reader {
 public:
  explicit ReaderServant(CardStandinServer& server) : server_(server) {}

  Ice::Int TvkCardReaderOpen(std::string& error, const Ice::Current& c) override {
    Begin(c);
    // Tested before open_ is set, so a refused open leaves the reader in the state it had.
    if (const auto refusal = RefusalResult()) return Fail(*refusal, error);
    open_ = true;
    error.clear();
    return 0;
  }

  Ice::Int TvkCardReaderClose(std::string& error, const Ice::Current& c) override {
    Begin(c);
    open_ = false;
    error.clear();
    return 0;
  }

  Ice::Int TvkICCReset(Ice::Int slot, std::string& atrHex, Ice::Int& atrLength, std::string& error,
                       const Ice::Current& c) override {
    Begin(c);
    NoteArgument("slot", std::to_string(slot));
    // The open check comes before the scenario's refusal, so a reset on a closed reader answers -1
    // whatever the scenario says.
    if (!open_) return Fail(-1, error, NotOpenText());
    if (const auto refusal = RefusalResult()) return Fail(*refusal, error);
    // The simulator is shared with CardStandinServer::Cryptogram, which takes the same mutex. The
    // lock is held until return, so no other holder can come between the reset and reading its
    // result.
    std::lock_guard<std::mutex> lock(server_.simulatorMutex());
    auto atr = server_.simulator().Reset(SimSlot(slot));
    if (!atr) return Fail(-3, error, "card not answering");
    atrHex = sim::ToHex(*atr);
    // Counts bytes, not hex digits: an ATR of 3B00 has length 2.
    atrLength = static_cast<Ice::Int>(atr->size());
    error.clear();
    return 0;
  }

  Ice::Int TvkICCApudCommand(Ice::Int appId, Ice::Int opId, Ice::Int slot, const std::string& commandHex,
                             Ice::Int commandLength, std::string& responseHex, Ice::Int& responseLength,
                             std::string& error, const Ice::Current& c) override {
    Begin(c);
    NoteArgument("appId", std::to_string(appId));
    NoteArgument("opId", std::to_string(opId));
    NoteArgument("slot", std::to_string(slot));
    // Noted before the checks below, so a command that is then turned down has its arguments noted
    // too.
    NoteArgument("commandHex", Recorded(commandHex));
    NoteArgument("commandLength", std::to_string(commandLength));
    // Cleared first so that every failure return reports length 0; responseHex is left as it came
    // in.
    responseLength = 0;
    if (!open_) return Fail(-1, error, NotOpenText());
    const sim::Bytes command = sim::FromHex(commandHex);
    // commandLength counts bytes: 00A4040000 must come with 5, and passing its 10 digits gives -6.
    if (static_cast<int>(command.size()) != commandLength) return Fail(-6, error, "illegal APDU");
    std::lock_guard<std::mutex> lock(server_.simulatorMutex());
    auto reply = server_.simulator().Transmit(SimSlot(slot), command);
    if (!reply) return Fail(-3, error, "card not answering");
    responseHex = sim::ToHex(reply->data);
    responseLength = static_cast<Ice::Int>(reply->data.size());
    error.clear();
    // Success returns the card's status word, not 0: 9000 arrives as 36864. Callers tell failures
    // of the reader by their negative sign.
    return reply->sw;
  }

  Ice::Int TvkICCPowerOff(Ice::Int slot, std::string& error, const Ice::Current& c) override {
    Begin(c);
    std::lock_guard<std::mutex> lock(server_.simulatorMutex());
    // Needs no open reader: power-off also reaches the simulator after a close, and answers 0.
    server_.simulator().PowerOff(SimSlot(slot));
    error.clear();
    return 0;
  }

  Ice::Int TvkICCCardInsert(Ice::Int slot, std::string& error, const Ice::Current& c) override {
    Begin(c);
    if (!open_) return Fail(-1, error, NotOpenText());
    std::lock_guard<std::mutex> lock(server_.simulatorMutex());
    error.clear();
    // An absent card gives -2 with an empty error text, unlike the failures that go through Fail.
    return server_.simulator().Present(SimSlot(slot)) ? 0 : -2;
  }

  Ice::Int TvkGetVerInfo(std::string& verInfo, std::string& error, const Ice::Current& c) override {
    Begin(c);
    verInfo = "STANDIN-READER-1.0";
    error.clear();
    return 0;
  }

  Ice::Int TvkPrintInfo(const std::string&, std::string& error, const Ice::Current& c) override {
    Begin(c);
    error.clear();
    return 0;
  }

  Ice::Int AskAppOpId(Ice::Int appId, Ice::Int& opId, std::string& error, const Ice::Current& c) override {
    Begin(c);
    NoteArgument("appId", std::to_string(appId));
    // Counted before the refusal test, so a refused request still uses up a number and fills opId.
    // If the first request is refused, the next one gets 2.
    opId = ++lastOpId_;
    if (const auto refusal = RefusalResult()) return Fail(*refusal, error);
    error.clear();
    return 0;
  }

  Ice::Int TvkTestFun(const std::string&, const std::string&, Ice::Int& number, std::string& error,
                      const Ice::Current& c) override {
    Begin(c);
    number = 0;
    error.clear();
    return 0;
  }

  Ice::Int TvkLCDDisPlayStr(Ice::Int, Ice::Int, Ice::Int, const std::string&, std::string& error,
                            const Ice::Current& c) override {
    Begin(c);
    error.clear();
    return 0;
  }

  Ice::Int TvkLCDClear(std::string& error, const Ice::Current& c) override {
    Begin(c);
    error.clear();
    return 0;
  }

  Ice::Int TvkGetPassword(Ice::Int, Ice::Int, Ice::Int, std::string& text, std::string& error,
                          const Ice::Current& c) override {
    Begin(c);
    // No PIN entry is simulated: the text is emptied and the call fails with -9 every time.
    text.clear();
    error = "not supported";
    return -9;
  }

  void printString(const std::string&, const Ice::Current& c) override { Begin(c); }

  Ice::Int GetReaderInfo(Ice::Int& number, std::string& text1, std::string& text2, std::string& error,
                         const Ice::Current& c) override {
    Begin(c);
    number = 0;
    text1 = "STANDIN";
    text2.clear();
    error.clear();
    return 0;
  }

  Ice::Int SetReaderInfo(Ice::Int, const std::string&, const std::string&, std::string& error,
                         const Ice::Current& c) override {
    Begin(c);
    error.clear();
    return 0;
  }

 private:
  // c.con is null for a call made without a connection; Track ignores that case.
  void Begin(const Ice::Current& c) { server_.Track(c.con); }

  // Every slot but 1 becomes simulator slot 2, so slots 2 and 3 are the same PSAM: a reset or
  // power-off of one acts on the other.
  static int SimSlot(int slot) { return slot == 1 ? 1 : 2; }

  // The service's texts are narrow bytes in code page 936.
  static std::string NotOpenText() { return platform::WideToNarrow(L"读卡器未打开"); }

  // A failure of the service: its result and its error text (the reader
  // contract has no message list; a scenario's refusal carries this text).
  static int Fail(int result, std::string& error, const std::string& text = "refused by the stand-in") {
    error = text;
    return result;
  }

  CardStandinServer& server_;
  // One flag for the servant, not one per client: a close from any connection closes the reader
  // for all. Atomic because Ice may dispatch calls on several threads.
  std::atomic<bool> open_{false};
  std::atomic<int> lastOpId_{0};
};

}  // namespace

// The returned Ice::ObjectPtr counts references and deletes the servant with the last one. The
// servant keeps a plain reference, so the server must outlive it.
Ice::ObjectPtr MakeReaderServant(CardStandinServer& server) { return new ReaderServant(server); }

}  // namespace standins
