/*
 * Sends commands to the user card and the PSAM through whichever reader adapter is open.
 * ReaderInit chooses and opens the adapter; after that, most operations fill the shared command
 * buffer with Build and pass it to Send, which uses currentSlot and keeps the outcome in
 * lastStatus. The buffer, the slot and the status are state of the terminal, so a caller must set
 * the slot before a command, and each command overwrites the one before. Without an adapter, most
 * calls throw.
 */
#include "card/card_terminal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/readers/kit_reader.h"
#include "card/readers/pcsc_reader.h"
#include "card/readers/ice_reader.h"
#include "probes/tuvak_reader_probe.h"
#include "support/status_words.h"

namespace chip {
namespace {
// Command templates; 0xFF marks a byte the operation fills in.
const unsigned char kExternalAuthenticate[5] = {0x00, 0x82, 0x00, 0xFF, 0xFF};
const unsigned char kGetChallenge[5] = {0x00, 0x84, 0x00, 0x00, 0xFF};
const unsigned char kInternalAuthenticate[5] = {0x00, 0x88, 0x00, 0x00, 0xFF};
const unsigned char kReadBinary[5] = {0x00, 0xB0, 0xFF, 0xFF, 0xFF};
const unsigned char kReadRecord[5] = {0x00, 0xB2, 0xFF, 0xFF, 0xFF};
const unsigned char kSelect[5] = {0x00, 0xA4, 0xFF, 0xFF, 0xFF};
// The class byte is a placeholder too, and Build does not replace it; the two update operations
// set it themselves.
const unsigned char kUpdateBinary[5] = {0xFF, 0xD6, 0xFF, 0xFF, 0xFF};
const unsigned char kUpdateRecord[5] = {0xFF, 0xDC, 0xFF, 0xFF, 0xFF};
const unsigned char kVerify[5] = {0x00, 0x20, 0x00, 0x00, 0xFF};
// Build overwrites the last three bytes of each template, so only the class and instruction bytes
// given here reach the card.
const unsigned char kPsamInitForCrypt[5] = {0xBF, 0xDE, 0x00, 0x00, 0x0F};
const unsigned char kPsamCrypt[5] = {0x80, 0xFA, 0x00, 0x00, 0x0F};
const unsigned char kCycleRecordWrite[5] = {0x00, 0xDC, 0x00, 0x00, 0x0F};

// DF name of the user card: "sx1.sh.社会保障" in code page 936.
const unsigned char kUserCardDf[15] = {0x73, 0x78, 0x31, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                       0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};

// With a short identifier the top bit of P1 is set: file 0x0C gives 0x8C. Without one the bit is
// masked off, as otherwise a high offset would be taken for a file identifier; that limits the
// high byte to 0x7F.
unsigned char SfiP1(bool bySfi, unsigned char sfi, unsigned char offsetHigh) {
  return bySfi ? static_cast<unsigned char>(0x80 + (sfi & 0x1F))
               : static_cast<unsigned char>(offsetHigh & 0x7F);
}

// The short identifier takes the upper five bits and the mode the lower three. File 0x12 with mode
// 0 gives 0x90, and file 5 gives 0x28; an identifier of 0 stands for the currently selected file.
unsigned char RecordP2(bool bySfi, unsigned char mode, unsigned char sfi) {
  return bySfi ? static_cast<unsigned char>(sfi * 8 + (mode & 7))
               : static_cast<unsigned char>(mode & 7);
}

int DefaultProbe(char* code) { return AutoGetProviderName(code); }
}  // namespace

CardTerminal::CardTerminal() : probe_(&DefaultProbe) {}

// Closes only a handle that was really opened. A reader given up through AbandonReader is no
// longer held here and is therefore not closed.
CardTerminal::~CardTerminal() {
  if (reader_ && readerHandle > 0) reader_->Close(readerHandle);
  reader_.reset();
}

// Assembles header, parameters and data in the command buffer. For commands with data p3 is the
// data length; for reads it is the length expected and no data follows, so commandLength stays 5.
void CardTerminal::Build(const unsigned char* header, unsigned char p1, unsigned char p2,
                         unsigned char p3, const unsigned char* data, int length) {
  // The length has to fit the single byte p3. The test stands before the first copy, so a refused
  // command leaves the buffer as it was.
  if (length < 0 || length > 255 || (length > 0 && !data))
    throw CardException(platform::Utf8ToAnsi(u8"命令数据长度错误！"), -1);
  memcpy(command, header, 5);
  command[2] = p1;
  command[3] = p2;
  command[4] = p3;
  if (length > 0) memcpy(command + 5, data, static_cast<size_t>(length));
  commandLength = 5 + length;
}

// Turns the card's success word into 0, so callers test for 0 alone; other status words and the
// adapter's own errors pass through unchanged.
int CardTerminal::Send(unsigned char* response, int* responseLength) {
  RequireReader();
  const int r = reader_->ApduCommand(readerHandle, currentSlot, command, commandLength, response,
                                     responseLength);
  lastStatus = r == sw::kSuccess ? 0 : r;
  return lastStatus;
}

void CardTerminal::RequireReader() const {
  if (!reader_) throw FailWith(u8"读卡器未成功初始化！", 45, -1);
}

int CardTerminal::ExternalAuthenticate(unsigned char keyId, const unsigned char* data, int length) {
  Build(kExternalAuthenticate, 0x00, keyId, static_cast<unsigned char>(length), data, length);
  unsigned char response[258];
  // Only the two status bytes are expected back.
  int n = 2;
  return Send(response, &n);
}

int CardTerminal::GetChallenge(unsigned char* response, int length, int* received) {
  Build(kGetChallenge, 0x00, 0x00, static_cast<unsigned char>(length), nullptr, 0);
  // Room for the challenge plus two status bytes, so response must hold length + 2.
  int n = length + 2;
  const int r = Send(response, &n);
  if (received) *received = n;
  return r;
}

int CardTerminal::InternalAuthenticate(const unsigned char* data, int length,
                                       unsigned char* response, int* received) {
  Build(kInternalAuthenticate, 0x00, 0x00, static_cast<unsigned char>(length), data, length);
  // The adapter is told of 255 bytes whatever the caller expects, so response must be at least
  // that large.
  int n = 255;
  const int r = Send(response, &n);
  if (received) *received = n;
  return r;
}

int CardTerminal::ReadBinary(bool bySfi, unsigned char sfi, unsigned char offsetHigh,
                             unsigned char offsetLow, unsigned char* response, int length,
                             int* received) {
  Build(kReadBinary, SfiP1(bySfi, sfi, offsetHigh), offsetLow, static_cast<unsigned char>(length),
        nullptr, 0);
  int n = length + 2;
  int r = Send(response, &n);
  // The adapter is told of two bytes more than asked (the callers' buffers
  // hold them); data beyond what was asked is not an answer to this read.
  if (r == 0 && n > length) {
    // Stored in lastStatus as well, since Send has already recorded this exchange as a success
    // there.
    lastStatus = r = kReaderFailure;
    n = 0;
  }
  if (received) *received = n;
  return r;
}

// length counts the value alone. The card puts identifier and length byte in front, so two more
// are requested, and response must hold length + 2: a 12-byte value asks for 14 and begins at
// response + 2.
int CardTerminal::ReadRecord(bool bySfi, unsigned char p2Mode, unsigned char record,
                             unsigned char sfi, unsigned char* response, int length,
                             int* received) {
  Build(kReadRecord, record, RecordP2(bySfi, p2Mode, sfi), static_cast<unsigned char>(length + 2),
        nullptr, 0);
  int n = length + 2;
  const int r = Send(response, &n);
  if (received) *received = n;
  return r;
}

// Kinds 1 and 2 always send a two-byte file identifier and ignore length; kinds 3 and 4 select by
// name and use it. An unknown kind sends nothing and returns 0, leaving response and lastStatus
// untouched.
int CardTerminal::SelectFile(int kind, const unsigned char* data, int length,
                             unsigned char* response, int* responseLength) {
  switch (kind) {
    case 0: Build(kSelect, 0x00, 0x00, 0x00, nullptr, 0); break;
    case 1: Build(kSelect, 0x00, 0x00, 0x02, data, 2); break;
    case 2: Build(kSelect, 0x02, 0x00, 0x02, data, 2); break;
    case 3: Build(kSelect, 0x04, 0x00, static_cast<unsigned char>(length), data, length); break;
    // P2 0x02 asks for the next application that matches the name, where kind 3 asks for the
    // first.
    case 4: Build(kSelect, 0x04, 0x02, static_cast<unsigned char>(length), data, length); break;
    default: return 0;
  }
  return Send(response, responseLength);
}

// Gives 1 for a file that was not found, so a caller can tell absence from a real failure.
// lastStatus keeps the original status word.
int CardTerminal::SelectWithStatus(int kind, const unsigned char* data, int length,
                                   unsigned char* response, int* responseLength) {
  const int r = SelectFile(kind, data, length, response, responseLength);
  return r == sw::kFileNotFound ? 1 : r;
}

int CardTerminal::UpdateBinary(bool bySfi, unsigned char sfi, unsigned char offsetHigh,
                               unsigned char offsetLow, const unsigned char* data, int length) {
  Build(kUpdateBinary, SfiP1(bySfi, sfi, offsetHigh), offsetLow,
        static_cast<unsigned char>(length), data, length);
  command[0] = 0x00;  // updates go in plain
  unsigned char response[258];
  int n = 2;
  return Send(response, &n);
}

// data is the complete record, identifier and length byte included, unlike the length given to
// ReadRecord. For a 12-byte value, length is 14 here and 12 there.
int CardTerminal::UpdateRecord(bool bySfi, unsigned char p2Mode, unsigned char record,
                               unsigned char sfi, const unsigned char* data, int length) {
  Build(kUpdateRecord, record, RecordP2(bySfi, p2Mode, sfi), static_cast<unsigned char>(length),
        data, length);
  command[0] = 0x00;
  unsigned char response[258];
  int n = 2;
  return Send(response, &n);
}

int CardTerminal::VerifyPin(const unsigned char* data, int length, bool p2Flag) {
  Build(kVerify, 0x00, p2Flag ? 0x01 : 0x00, static_cast<unsigned char>(length), data, length);
  unsigned char response[258];
  int n = 2;
  const int r = Send(response, &n);
  // The PIN does not stay in the terminal's buffer after the exchange.
  memset(command, 0, sizeof command);
  return r;
}

// First half of a PSAM calculation: chooses the key by usage and version, and PsamCrypt then sends
// the data. Both go to currentSlot, so the PSAM's slot must be current for the two calls.
int CardTerminal::PsamInitForCrypt(unsigned char keyUsage, unsigned char keyVersion,
                                   const unsigned char* data, int length, unsigned char* response,
                                   int* responseLength) {
  Build(kPsamInitForCrypt, keyUsage, keyVersion, static_cast<unsigned char>(length), data, length);
  return Send(response, responseLength);
}

int CardTerminal::PsamCrypt(const unsigned char* data, int length, unsigned char* response,
                            int* responseLength) {
  Build(kPsamCrypt, 0x00, 0x00, static_cast<unsigned char>(length), data, length);
  return Send(response, responseLength);
}

int CardTerminal::AppendCycleRecord(unsigned char sfi, const unsigned char* data, int length,
                                    unsigned char* response, int* responseLength) {
  // The low three bits, 3, address the previous record, which in a cyclic file means the oldest
  // one is overwritten and becomes the newest. File 5 would give P2 0x2B.
  Build(kCycleRecordWrite, 0x00, static_cast<unsigned char>(sfi * 8 + 3),
        static_cast<unsigned char>(length), data, length);
  return Send(response, responseLength);
}

// Goes to the adapter directly and returns its code as it is; lastStatus does not change.
int CardTerminal::ResetCard(unsigned char* atr, int* atrLength) {
  RequireReader();
  return reader_->Reset(readerHandle, currentSlot, atr, atrLength);
}

int CardTerminal::PowerOffCard() {
  RequireReader();
  return reader_->PowerOff(readerHandle, currentSlot);
}

// Uses the handle passed in, not readerHandle, though an adapter must exist.
int CardTerminal::CardInsert(int handle, int slot) {
  RequireReader();
  return reader_->CardInsert(handle, slot);
}

// Answers -1 without an adapter, where the neighbouring calls throw.
int CardTerminal::GetReaderVerInfo(int handle, char* info) {
  return reader_ ? reader_->GetVerInfo(handle, info) : -1;
}

// Compares exact upper-case codes, so ReaderInit converts the probe's answer first. A code that
// matches none gets CCommReader and is not an error.
std::unique_ptr<CardReaderBase> CardTerminal::CreateReader(const std::string& code) {
  if (code == "MW") return std::make_unique<CMWReader>();
  if (code == "YC") return std::make_unique<CYCReader>();
  if (code == "EP") return std::make_unique<CECReader>();
  if (code == "HD") return std::make_unique<CHDReader>();
  if (code == "PCSC" || code == kPcscProviderCode) return std::make_unique<XXReader>();
  if (code == "YT") return std::make_unique<CYTReader>();
  if (code == "MH") return std::make_unique<CMHReader>();
  if (code == "MT2") return std::make_unique<CMT2Reader>();
  if (code == "T10") return std::make_unique<CT10Reader>();
  return std::make_unique<CCommReader>();
}

// The adapter is dropped even if Close reports an error, and that error is returned. With no
// adapter there is nothing to do and the result is 0.
int CardTerminal::CloseReader(int handle) {
  if (!reader_) return 0;
  const int r = reader_->Close(handle);
  reader_.reset();
  readerHandle = 0;
  return r;
}

void CardTerminal::AbandonReader() {
  // Kept where the leak checker sees them (never destroyed): left on
  // purpose, not lost.
  static auto* abandoned = new std::vector<CardReaderBase*>;
  if (reader_) abandoned->push_back(reader_.release());
  readerHandle = 0;
}

// Ignores both arguments. A present reader service takes precedence and skips the probe; otherwise
// the probe names the maker, and CreateReader picks the adapter for it. Returns -1 if there is no
// probe or it fails, and otherwise the result of Open, which also fills readerHandle.
int CardTerminal::ReaderInit(const std::string&, const std::string&) {
  // A second open must not leave the first adapter's reader claimed.
  if (reader_) {
    if (readerHandle > 0) reader_->Close(readerHandle);
    reader_.reset();
  }
  if (readerServicePresent) {
    reader_ = std::make_unique<CIceReader>();
    return reader_->Open(&readerHandle, "AUTO");
  }
  char code[10] = {};
  if (!probe_ || probe_(code) != 0) return -1;
  // Ends the text even if the probe filled all ten bytes, so at most nine characters count.
  code[sizeof code - 1] = '\0';
  std::string maker = code;
  std::transform(maker.begin(), maker.end(), maker.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  reader_ = CreateReader(maker);
  return reader_->Open(&readerHandle, "AUTO");
}

// Selects the user card's application by name and derives cardVersion, which stays empty if
// neither source below yields one. As a side effect slot 1 becomes current and the application is
// selected, which callers rely on for their next commands.
int CardTerminal::DetectCardVersion() {
  RequireReader();
  currentSlot = 1;
  cardVersion.clear();
  // Five header bytes and the 15-byte name (0x0F) make 20. The command is sent from this local
  // array, so the shared command buffer is not used for the selection.
  unsigned char select[5 + sizeof kUserCardDf] = {0x00, 0xA4, 0x04, 0x00, 0x0F};
  memcpy(select + 5, kUserCardDf, sizeof kUserCardDf);
  unsigned char response[256] = {};
  int received = sizeof response;
  const int r = reader_->ApduCommand(readerHandle, currentSlot, select, sizeof select, response,
                                     &received);
  lastStatus = r == sw::kSuccess ? 0 : r;
  // Bytes 24 to 29 count only when the card sent them.
  const bool answered = (r == sw::kSuccess || r == 0) && received >= 30;
  const bool tagged = answered && response[24] == 0x9F && response[25] == 0x0C;
  // Tagged data with another value at byte 27 ends the detection with an empty version and the
  // status of the selection.
  if (tagged && response[27] != 0x86) return lastStatus;
  if (tagged) cardVersion.assign(1, static_cast<char>(response[29]));

  unsigned char record[18 + 2] = {};
  int got = 0;
  // Also read when the version is already known, so the status returned at the end is that of this
  // read and not of the selection.
  const int rr = ReadRecord(true, 0, 0x01, 5, record, 16, &got);
  // Fallback for an untagged answer: byte 2 is the first byte of the value, hence at least three
  // bytes are needed. The home region's code gives version 2, any other gives 1.
  if (!tagged && rr == 0 && got >= 3)
    cardVersion.assign(1, static_cast<char>(record[2] == homeRegionCode ? 0x02 : 0x01));
  return lastStatus;
}

// Passes a ready-made command straight through: the adapter's code comes back untranslated, so
// success may be the status word and not 0, and lastStatus is not updated. Slot 1 stays current
// afterwards.
int CardTerminal::ExchangeWithUserCard(const unsigned char* cmd, int length,
                                       unsigned char* response, int* responseLength) {
  currentSlot = 1;
  if (!reader_) return -1;
  return reader_->ApduCommand(readerHandle, 1, cmd, length, response, responseLength);
}

// Plain-function access to the shared terminal. Whatever is thrown becomes -1, the same value as
// for a missing adapter, so callers need no exception handling.
int CardApduExchange(const unsigned char* command, int length, unsigned char* response,
                     int* responseLength) {
  try {
    return Terminal().ExchangeWithUserCard(command, length, response, responseLength);
  } catch (...) {
    return -1;
  }
}

}  // namespace chip
