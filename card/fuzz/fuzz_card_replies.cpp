/*
 * Drives the card library's reads with answers scripted by one input. FuzzCardReplies prepares a
 * private folder once per process, points the shared answers cursor at the input, loads the
 * library, makes the online services refuse, builds a kit or PC/SC reader and runs the reads in a
 * fixed order. Both kinds of reader draw from the cursor through Next, so the order of calls
 * decides which read gets which bytes. The library is unloaded afterwards, also when a caught
 * exception cut the reads short.
 */
#include "card/fuzz/fuzz_card_replies.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/card_exception.h"
#include "card/card_terminal.h"
#include "card/library_state.h"
#include "card/online_services.h"
#include "card/person_read.h"
#include "card/records.h"
#include "card/trade_records.h"
#include "card/treatment.h"
#include "card/readers/kit_reader.h"
#include "card/readers/pcsc_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the card answers next, read from the input.
struct Answers {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;

  bool Empty() const { return at >= size; }
  // Past the end this gives 0 and at stays put, so at does not exceed size and the subtraction in
  // Take cannot wrap.
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  Bytes Take(std::size_t n) {
    if (n > size - at) n = size - at;
    Bytes out(data + at, data + at + n);
    at += n;
    return out;
  }
};
Answers answers;

// The status words an answer may carry; the kind byte's low bits pick one,
// bit 6 asks for 256 more data bytes (longer than any card answer).
const int kStatus[] = {0x9000, 0x9000, 0x9000, 0x9000, 0x6A82, 0x6A83, 0x6982, 0x6581,
                       0x6D00, 0x6100, 0x6C00, 0x6300, 0,      -8,     -30,    -1};

struct Answer {
  int status;
  Bytes data;
  bool raw;  // PC/SC: the bytes as they stand, no status word after them
};

Answer Next() {
  if (answers.Empty()) return {-8, {}, false};
  const std::uint8_t kind = answers.Byte();
  std::size_t length = answers.Byte();
  // With bit 6 set, a length byte of 2 asks for 258 bytes; Take gives fewer if the input ends
  // first.
  if (kind & 0x40) length += 256;
  // Kind 0x09 picks entry 9, 0x6100. Its count byte is read after the data, so 0x10 there makes
  // the status 0x6110.
  Answer a{kStatus[kind & 0x0F], answers.Take(length), (kind & 0x80) != 0};
  // 61xx and 6Cxx carry a count of their own.
  if (a.status == 0x6100 || a.status == 0x6C00) a.status |= answers.Byte();
  return a;
}

// A maker's kit behind the kit adapters' APDU procedure.
class FuzzKitReader : public chip::CardReaderBase {
 public:
  explicit FuzzKitReader(const chip::KitSpec& spec) : spec_(spec) {}
  int Close(int) override { return 0; }
  int Reset(int, int, unsigned char* atr, int* atrLength) override {
    const Answer a = Next();
    if (a.status != 0x9000) return a.status;
    // The ATR must fit the capacity passed in atrLength, which is replaced by the real length
    // after the copy.
    if (!atrLength || static_cast<int>(a.data.size()) > *atrLength || !atr) return chip::kReaderFailure;
    if (!a.data.empty()) memcpy(atr, a.data.data(), a.data.size());
    *atrLength = static_cast<int>(a.data.size());
    return 0;
  }
  int ApduCommand(int, int, const unsigned char* command, int commandLength, unsigned char* response,
                  int* responseLength) override {
    // The lambda stands where a maker's kit call would, and the shared procedure runs around it
    // with this row's spec. The raw flag plays no part here, as the status is returned apart from
    // the bytes.
    return chip::KitApduProcedure(
        *this, spec_,
        [](unsigned char*, int, unsigned char* r, int* rn) {
          // A kit writes what the card sent into a buffer of the adapter's.
          const Answer a = Next();
          // The longest answer is 255 + 256 = 511 bytes, so this cap is not reached.
          const std::size_t n = a.data.size() < 2048 ? a.data.size() : 2048;
          if (n > 0) memcpy(r, a.data.data(), n);
          *rn = static_cast<int>(n);
          return a.status;
        },
        command, commandLength, response, responseLength);
  }
  int GetVerInfo(int, char* info) override {
    if (info) info[0] = '\0';
    return 0;
  }

 private:
  // Only a reference is kept, so the spec must outlive the reader.
  const chip::KitSpec& spec_;
};

// pcsclite with two readers whose cards answer from the input. It honours
// the capacities it is given, as pcsclite does.
const char kReaderList[] = "Fuzz AUTO 00\0Fuzz AUTO 01\0";
LONG Establish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 1;
  return SCARD_S_SUCCESS;
}
LONG Release(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG List(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
  // Allocated with malloc because FreeMemory passes it to free. sizeof counts the literal's own
  // terminator, which gives the list its closing second zero.
  char* list = static_cast<char*>(malloc(sizeof kReaderList));
  memcpy(list, kReaderList, sizeof kReaderList);
  *reinterpret_cast<char**>(readers) = list;
  *length = sizeof kReaderList;
  return SCARD_S_SUCCESS;
}
LONG FreeMemory(SCARDCONTEXT, LPCVOID memory) {
  free(const_cast<void*>(memory));
  return SCARD_S_SUCCESS;
}
LONG Connect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
  *card = 7;
  *protocol = SCARD_PROTOCOL_T0;
  return SCARD_S_SUCCESS;
}
LONG Disconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
LONG Status(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE atr, LPDWORD atrLength) {
  const Answer a = Next();
  if (a.status != 0x9000) return SCARD_W_REMOVED_CARD;
  if (a.data.size() > *atrLength) return SCARD_E_INSUFFICIENT_BUFFER;
  if (!a.data.empty()) memcpy(atr, a.data.data(), a.data.size());
  *atrLength = static_cast<DWORD>(a.data.size());
  return SCARD_S_SUCCESS;
}
LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE receive,
              LPDWORD receiveLength) {
  const Answer a = Next();
  if (a.status < 0) return SCARD_E_NO_SMARTCARD;
  Bytes reply = a.data;
  // Status 0x6A82 goes out as the bytes 6A 82 after the data. A raw answer skips this and may even
  // be empty, which exercises replies too short to hold a status word.
  if (!a.raw) {
    reply.push_back(static_cast<std::uint8_t>(a.status >> 8));
    reply.push_back(static_cast<std::uint8_t>(a.status));
  }
  if (reply.size() > *receiveLength) return SCARD_E_INSUFFICIENT_BUFFER;
  if (!reply.empty()) memcpy(receive, reply.data(), reply.size());
  *receiveLength = static_cast<DWORD>(reply.size());
  return SCARD_S_SUCCESS;
}
const char* ErrorText(LONG) { return "fuzz"; }
const chip::PcscApi kFuzzPcsc = {Establish, Release, List, FreeMemory, Connect,
                                 Disconnect, Status, Transmit, ErrorText};

// The index is the road from byte 0, so reordering the kits changes which adapter a stored input
// reaches.
const chip::KitSpec* const kKits[] = {&chip::kEcKit,  &chip::kHdKit,  &chip::kMhKit, &chip::kMt2Kit,
                                      &chip::kMwKit,  &chip::kT10Kit, &chip::kYcKit, &chip::kYtKit};

// A private registry and Windows root, removed when the process ends: the
// library reads its settings and writes nothing outside them.
std::string& PrivateFolder() {
  static std::string folder;
  return folder;
}

void PrepareProcess() {
  static const bool prepared = [] {
    // The process id keeps fuzzers running side by side out of each other's folder.
    // PrivateFolder() is first called here, before atexit, so its string is destroyed only after
    // the handler has run.
    PrivateFolder() =
        (std::filesystem::temp_directory_path() / ("tuvak-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(PrivateFolder());
    setenv("TUVAK_REGISTRY", (PrivateFolder() + "/registry.json").c_str(), 1);
    setenv("TUVAK_ROOT", (PrivateFolder() + "/root").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(PrivateFolder(), ignored);
    });
    return true;
  }();
  (void)prepared;
}

// The central services refuse at once: the reads go on as without network.
void OfflineServices() {
  // These hooks sit in the shared Online() object. Each run ends with ResetOnlineServices, so they
  // are set again for every input.
  chip::OnlineServices& online = chip::Online();
  online.deal = [](const std::string&, const LCYBCountryEC::StringMap&, LCYBCountryEC::StringMap&,
                   LCYBCountryEC::StatInfoSeq&, std::string& error) {
    error = "offline";
    return -1;
  };
  online.requestCardCryptogram = [](bool, const std::string&, std::string&, std::string& error, int& code) {
    error = "offline";
    code = -1;
    return -1;
  };
  online.verifyCardOnline = [](bool, const std::string&, std::string& error, int& code) {
    error = "offline";
    code = -1;
    return -1;
  };
  online.askAppOpId = nullptr;
}

}  // namespace

int FuzzCardReplies(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  PrepareProcess();
  answers = Answers{data + 2, size - 2, 0};
  // A first byte of 17 gives 17 % 9 = 8, the PC/SC road. In the second byte the low four bits pick
  // the mode and bit 4 sets psamKind: 0x17 gives 7 % 5 = 2, hence mode 4, with psamKind 1.
  const unsigned road = data[0] % 9;
  // Modes without the card holder's PIN (mode 1 asks for it on a pad).
  const int modes[] = {2, 3, 4, 5, 6};
  const int mode = modes[(data[1] & 0x0F) % 5];

  chip::LoadCardLibrary();
  OfflineServices();
  chip::CardTerminal& t = chip::Terminal();
  try {
    std::unique_ptr<chip::CardReaderBase> reader;
    if (road < 8) {
      reader = std::make_unique<FuzzKitReader>(*kKits[road]);
    } else {
      auto pcsc = std::make_unique<chip::XXReader>(kFuzzPcsc);
      int handle = 0;
      pcsc->Open(&handle, "AUTO");
      reader = std::move(pcsc);
    }
    // The terminal takes over the reader here, before ResetCard needs it.
    t.AdoptReader(std::move(reader));
    t.readerHandle = 1;
    t.deviceMode = mode;
    t.psamKind = (data[1] & 0x10) ? 1 : 0;
    t.modeKeyVersion = mode == 2 || mode == 4 ? 0x82 : mode == 3 ? 0x81 : 0x00;
    t.modeKeyId = mode == 2 || mode == 4 ? 0x86 : mode == 3 ? 0x85 : 0x00;
    t.currentSlot = 2;
    unsigned char atr[40];
    int atrLength = sizeof atr;
    // The reset runs with slot 2 current. Its result is not looked at, so the reads also run after
    // a failed reset.
    t.ResetCard(atr, &atrLength);
    t.currentSlot = 1;

    std::string message;
    chip::CardPersonInfo person;
    // Return codes are ignored, so a refused read does not keep the later ones from running.
    // Changing the order of these calls gives stored inputs another meaning.
    chip::ReadCardPersonInfo(&person, &message);
    t.DetectCardVersion();
    for (int year : {2024, 2018, 2012}) {
      chip::CardMzInfo record;
      record.year = year;
      chip::ReadCardMzInfo(1, &record, &message);
    }
    std::vector<chip::CardMzInfo> years;
    chip::ReadCardAllMzInfo(1, &years, &message);
    std::string hospital;
    double date = 0;
    chip::ReadCardFirMzInfo(1, &hospital, &date, &message);
    std::vector<chip::MzTradeRecord> trades;
    chip::ReadMzTradeInfo(1, &trades, &message);
    std::vector<chip::HospTradeRecord> stays;
    chip::ReadHospTradeInfo(1, &stays, &message);
  } catch (const std::exception&) {
    // The adapters' own refusals (a reader set without two readers).
  }
  // Reached after a caught exception as well, so the next input begins with a newly loaded
  // library.
  chip::UnloadCardLibrary();
  chip::ResetOnlineServices();
  return 0;
}
