#include "card/readers/kit_reader.h"

#include <cstring>
#include <vector>

#include "card/readers/library_dir.h"
#include "support/status_words.h"

namespace chip {

//                       kit library        prefix   APDU export         tag      caller A      sep    ver    6D00
const KitSpec kEcKit  = {"EP_LCSSSReader",  "EP_",   "ICC_ApudCommand", "EC--",  true,  true,  true,  false, false};
const KitSpec kHdKit  = {"HD_LCSSSReader",  "HD_",   "ICC_ApduCommand", "HD--",  false, false, true,  true,  true};
const KitSpec kMhKit  = {"MH_LCSSSReader",  "MH_",   "ICC_ApudCommand", "MH--",  false, false, true,  false, false};
const KitSpec kMt2Kit = {"MT_SISSSReader",  "MT_SI", "ICC_ApudCommand", "MT2--", false, false, false, false, false};
const KitSpec kMwKit  = {"MW_LCSSSReader",  "MW_",   "ICC_ApudCommand", "MW--",  false, true,  true,  false, false};
const KitSpec kT10Kit = {"TIO_LCSSSReader", "TIO_",  "ICC_ApudCommand", "T10--", false, false, true,  false, false};
const KitSpec kYcKit  = {"YC_LCSSSReader",  "YC_",   "ICC_ApudCommand", "YC--",  false, true,  true,  false, false};
const KitSpec kYtKit  = {"YT_LCSSSReader",  "YT_",   "ICC_ApudCommand", "YT--",  false, false, true,  false, false};

namespace {
// Room for any answer a kit may give (a card sends at most 256 data bytes).
constexpr int kKitBuffer = 2048;
constexpr int kAtrBuffer = 256;
constexpr int kVersionBuffer = 256;
const char kResponseTag[] = "RS--";

template <typename F>
bool BindOne(const platform::SharedLibrary& kit, const std::string& name, F& fn) {
  fn = kit.Function<F>(name);
  return fn != nullptr;
}

// The kit beside the card library, else by its name wherever the loader
// finds it. A kit refused to a process run as root beside the library is
// another user's code: it is not looked for by its name, which would lead
// the loader to it again (the library's own folder is the first it looks
// in).
std::unique_ptr<platform::SharedLibrary> LoadKit(const std::string& name) {
  const std::string file = "lib" + name + ".so";
  const std::string dir = LibraryDir();
  std::unique_ptr<platform::SharedLibrary> kit;
  bool refused = false;
  if (!dir.empty()) kit = platform::SharedLibrary::Open(dir + file, nullptr, &refused);
  if (!kit && !refused) kit = platform::SharedLibrary::Open(file);
  return kit;
}

// Loads the kit once and binds its operations; false while it is missing.
bool BindKit(std::unique_ptr<platform::SharedLibrary>& kit, KitFunctions& fn, const std::string& name,
             const std::string& prefix, const std::string& apduName, bool withVerInfo) {
  if (!kit) kit = LoadKit(name);
  return kit && fn.Bind(*kit, prefix, apduName, withVerInfo);
}

// The trace says why an adapter could not open: its kit is not installed.
void NoteMissingKit(CardReaderBase& reader, const std::string& name) {
  const std::string text = "lib" + name + ".so not available";
  reader.LogCode(kReaderFailure, text.c_str(), static_cast<int>(text.size()));
}

// Copies what the kit received into the caller's buffer; false when it does
// not fit or the kit reported an impossible length.
bool Deliver(const unsigned char* from, int got, int limit, unsigned char* to, int* toLength) {
  if (got < 0 || got > limit || !toLength || got > *toLength) return false;
  if (got > 0) {
    if (!to) return false;
    memcpy(to, from, static_cast<size_t>(got));
  }
  *toLength = got;
  return true;
}
}  // namespace

bool KitFunctions::Bind(const platform::SharedLibrary& kit, const std::string& prefix,
                        const std::string& apduName, bool withVerInfo) {
  bool ok = BindOne(kit, prefix + "CardReader_Open", open) &&
            BindOne(kit, prefix + "CardReader_Close", close) &&
            BindOne(kit, prefix + "ICC_Reset", reset) &&
            BindOne(kit, prefix + "ICC_PowerOff", powerOff) &&
            BindOne(kit, prefix + apduName, apdu) &&
            BindOne(kit, prefix + "ICC_CardInsert", cardInsert);
  if (ok && withVerInfo) ok = BindOne(kit, prefix + "GetVerInfo", verInfo);
  return ok;
}

KitReader::KitReader(const KitSpec& spec) : spec_(spec) {}

bool KitReader::Ready() {
  if (!bound_) bound_ = BindKit(kit_, fn_, spec_.library, spec_.prefix, spec_.apduFunction, spec_.kitVersion);
  return bound_;
}

int KitReader::Open(int* handle, const char* /*port*/) {
  LookForTraceAgain();
  if (!Ready()) {
    NoteMissingKit(*this, spec_.library);
    return kReaderFailure;
  }
  int local = 0;
  const int r = fn_.open(&local, "AUTO");
  if (r == 0 && handle) *handle = local;
  return r;
}

int KitReader::Close(int handle) { return Ready() ? fn_.close(handle) : kReaderFailure; }
int KitReader::ReservedOp(int, int) { return 0; }
int KitReader::PowerOff(int handle, int slot) {
  return Ready() ? fn_.powerOff(handle, slot) : kReaderFailure;
}
int KitReader::CardInsert(int handle, int slot) {
  return Ready() ? fn_.cardInsert(handle, slot) : kReaderFailure;
}

int KitReader::Reset(int handle, int slot, unsigned char* atr, int* atrLength) {
  if (!Ready()) return kReaderFailure;
  unsigned char local[kAtrBuffer] = {};
  int got = 0;
  int r = fn_.reset(handle, slot, local, &got);
  if (spec_.resetSeparator) LogText(std::string(125, '-'));
  if (r == 0 || r == sw::kSuccess) {
    if (!Deliver(local, got, kAtrBuffer, atr, atrLength)) return kReaderFailure;
  }
  return r;
}

int KitReader::ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                           unsigned char* response, int* responseLength) {
  if (!Ready()) return kReaderFailure;
  return KitApduProcedure(
      *this, spec_,
      [&](unsigned char* c, int n, unsigned char* r, int* rn) {
        *rn = 0;  // kits are given no capacity
        return fn_.apdu(handle, slot, c, n, r, rn);
      },
      command, commandLength, response, responseLength);
}

int KitApduProcedure(CardReaderBase& reader, const KitSpec& spec, const KitExchange& exchange,
                     const unsigned char* command, int commandLength, unsigned char* response,
                     int* responseLength) {
  if (!command || commandLength < 4) return kReaderFailure;
  const bool pin = IsPinCommand(command, commandLength);
  auto logLine = [&](int code, const std::string& text) {
    reader.LogCode(code, text.c_str(), static_cast<int>(text.size()));
  };
  // Kits take a writable buffer; the caller's command stays untouched.
  std::vector<unsigned char> sent(command, command + commandLength);
  std::vector<unsigned char> buffer(kKitBuffer);
  int got = kKitBuffer;
  int r = exchange(sent.data(), commandLength, buffer.data(), &got);
  if (spec.retryOn6D00 && r == sw::kInstructionUnsupported) {
    got = kKitBuffer;
    r = exchange(sent.data(), commandLength, buffer.data(), &got);
  }

  // What the log shows as "the command as it now stands".
  const unsigned char* shown = command;
  int shownLength = commandLength;
  unsigned char getResponse[5] = {0x00, 0xC0, 0x00, 0x00, 0x00};
  if (r >= sw::kResponseReady && r <= sw::kResponseReadyLast) {
    // The card has SW2 bytes ready: one GET RESPONSE, built here.
    getResponse[4] = static_cast<unsigned char>(r & 0xFF);
    got = kKitBuffer;
    r = exchange(getResponse, 5, buffer.data(), &got);
    shown = spec.showCallerCommand ? command : getResponse;
    shownLength = spec.showCallerCommand && commandLength < 5 ? commandLength : 5;
  }

  if (spec.patternA && r == sw::kSecurityStatusNotSatisfied) return kReaderSecurityStatus;
  if (r == 0) {
    if (spec.patternA) return kReaderNoAnswer;
    r = kReaderNoAnswer;
  }
  const std::string commandLine = spec.tag + HexOf(shown, shownLength);
  if (r == sw::kSuccess) {
    if (!Deliver(buffer.data(), got, kKitBuffer, response, responseLength)) {
      if (!pin) logLine(kReaderFailure, commandLine);
      return kReaderFailure;
    }
    if (!pin) {
      logLine(sw::kSuccess, commandLine);
      if (got != 0) logLine(sw::kSuccess, kResponseTag + HexOf(buffer.data(), got));
    }
    return r;
  }
  if (!pin) logLine(r, commandLine);
  return r;
}

int KitReader::GetVerInfo(int handle, char* info) {
  if (!info) return kReaderFailure;
  if (!spec_.kitVersion) {
    info[0] = '\0';
    return 0;
  }
  if (!Ready()) return kReaderFailure;
  // The kit writes into a buffer of ours; the caller gets at most 19 characters.
  char local[kVersionBuffer] = {};
  const int r = fn_.verInfo(local);
  local[kVersionBuffer - 1] = '\0';
  strncpy(info, local, 19);
  info[19] = '\0';
  return r;
}

CCommReader::CCommReader() = default;

bool CCommReader::Ready() {
  if (!bound_) bound_ = BindKit(kit_, fn_, kMwKit.library, kMwKit.prefix, kMwKit.apduFunction, false);
  return bound_;
}

int CCommReader::Open(int* handle, const char* port) {
  LookForTraceAgain();
  if (!Ready()) {
    NoteMissingKit(*this, kMwKit.library);
    return kReaderFailure;
  }
  return fn_.open(handle, port);
}
int CCommReader::Close(int handle) { return Ready() ? fn_.close(handle) : kReaderFailure; }
int CCommReader::PowerOff(int handle, int slot) {
  return Ready() ? fn_.powerOff(handle, slot) : kReaderFailure;
}

int CCommReader::Reset(int handle, int slot, unsigned char* atr, int* atrLength) {
  if (!Ready()) return kReaderFailure;
  unsigned char local[kAtrBuffer] = {};
  int got = 0;
  const int r = fn_.reset(handle, slot, local, &got);
  if (!Deliver(local, got, kAtrBuffer, atr, atrLength)) return kReaderFailure;
  return r;
}

int CCommReader::ApduCommand(int handle, int slot, const unsigned char* command,
                             int commandLength, unsigned char* response, int* responseLength) {
  if (!Ready()) return kReaderFailure;
  if (!command || commandLength < 4) return kReaderFailure;
  std::vector<unsigned char> sent(command, command + commandLength);
  std::vector<unsigned char> buffer(kKitBuffer);
  int got = 0;
  const int r = fn_.apdu(handle, slot, sent.data(), commandLength, buffer.data(), &got);
  if (!Deliver(buffer.data(), got, kKitBuffer, response, responseLength)) return kReaderFailure;
  return r;
}

}  // namespace chip
