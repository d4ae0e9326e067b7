#include "card/readers/pcsc_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/status_words.h"
#include "support/switched_log.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr int kReceiveBuffer = 512;
// MAX_ATR_SIZE of pcsclite: the longest answer to reset.
constexpr int kAtrBuffer = MAX_ATR_SIZE;

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Disconnects with a reset of the card, as every reconnection and Close do.
void Drop(const PcscApi& api, SCARDHANDLE& handle) {
  if (handle != 0) api.disconnect(handle, SCARD_RESET_CARD);
  handle = 0;
}
}  // namespace

std::string XXReader::ErrorText(LONG code) const {
  const support::LocalTime t = support::NowLocal();
  std::string system = api_.errorText ? api_.errorText(code) : "";
  if (system.size() > 200) system.resize(200);
  char head[96];
  snprintf(head, sizeof head, "%ld-%ld-%ld ret = %ld ", static_cast<long>(t.year),
           static_cast<long>(t.month), static_cast<long>(t.day), static_cast<long>(code));
  return head + system;
}

XXReader::XXReader(const PcscApi& api) : api_(api) {
  LONG r = api_.establishContext(SCARD_SCOPE_USER, nullptr, nullptr, &pcscContext_);
  if (r != SCARD_S_SUCCESS) throw std::runtime_error(ErrorText(r));
  contextHeld_ = true;

  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  r = api_.listReaders(pcscContext_, nullptr, reinterpret_cast<LPSTR>(&list), &length);
  if (r != SCARD_S_SUCCESS || !list) {
    const std::string text = ErrorText(r);
    api_.releaseContext(pcscContext_);
    contextHeld_ = false;
    throw std::runtime_error(text);
  }
  // A double-NUL-terminated list; the walk also stops at the length given.
  for (DWORD at = 0; at < length && list[at] != '\0';) {
    const size_t n = strnlen(list + at, length - at);
    if (static_cast<int>(readerNames_.size()) < kMaxReaders)
      readerNames_.emplace_back(list + at, n);
    at += static_cast<DWORD>(n) + 1;
  }
  api_.freeMemory(pcscContext_, list);
}

XXReader::~XXReader() {
  if (contextHeld_) api_.releaseContext(pcscContext_);
}

int XXReader::Open(int* /*handle*/, const char* port) {
  LookForTraceAgain();
  const std::string wanted = Upper(port ? port : "");
  int found = 0;
  for (const std::string& name : readerNames_) {
    if (Upper(name).find(wanted) == std::string::npos) continue;
    if (found == 0) {
      userCardReaderName_ = name;
    } else {
      psamReaderName_ = name;
    }
    if (++found == 2) return 0;
  }
  throw std::runtime_error(Utf8ToAnsi(u8"pcsc读卡器打开错误！请检查配置。"));
}

int XXReader::Close(int /*handle*/) {
  for (int i = 0; i < kMaxReaders; ++i) Drop(api_, cardHandles_[i]);
  if (contextHeld_) api_.releaseContext(pcscContext_);
  contextHeld_ = false;
  pcscContext_ = 0;
  return 0;
}

void XXReader::SelectReader(int slot) {
  const std::string& name = slot == kUserCardSlot ? userCardReaderName_ : psamReaderName_;
  for (size_t i = 0; i < readerNames_.size(); ++i) {
    if (readerNames_[i] == name) {
      currentReader_ = static_cast<int>(i);
      return;
    }
  }
  throw std::runtime_error(name + Utf8ToAnsi(u8",不存在！"));
}

int XXReader::Reset(int /*handle*/, int slot, unsigned char* atr, int* atrLength) {
  try {
    SelectReader(slot);
    SCARDHANDLE& card = cardHandles_[currentReader_];
    Drop(api_, card);
    DWORD protocol = 0;
    const LONG r = api_.connect(pcscContext_, readerNames_[currentReader_].c_str(),
                                SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &card, &protocol);
    if (r != SCARD_S_SUCCESS) {
      card = 0;
      throw std::runtime_error(ErrorText(r));
    }
  } catch (const std::exception&) {
    return kReaderFailure;
  }
  // PC/SC writes into a buffer of ours that holds any ATR; the caller gets it
  // only when it fits the capacity it gave.
  unsigned char local[kAtrBuffer] = {};
  DWORD got = sizeof local;
  const LONG r = api_.status(cardHandles_[currentReader_], nullptr, nullptr, nullptr, nullptr,
                             local, &got);
  if (r != SCARD_S_SUCCESS) return static_cast<int>(r);
  // A card that gave no answer to reset has not been reset.
  if (got == 0 || got > sizeof local || !atr || !atrLength || static_cast<int>(got) > *atrLength)
    return kReaderFailure;
  memcpy(atr, local, got);
  *atrLength = static_cast<int>(got);
  return 0;
}

int XXReader::ApduCommand(int /*handle*/, int slot, const unsigned char* command,
                          int commandLength, unsigned char* response, int* responseLength) {
  if (!command || commandLength < 4) return kReaderFailure;
  // T=0 cannot send the Le of a case-4 command: it goes, the card answers 61xx.
  int sendLength = commandLength;
  if (commandLength > 5 && commandLength > 5 + command[4]) sendLength = commandLength - 1;

  unsigned char received[kReceiveBuffer];
  DWORD got = sizeof received;
  try {
    SelectReader(slot);
    const LONG r = api_.transmit(cardHandles_[currentReader_], SCARD_PCI_T0, command,
                                 static_cast<DWORD>(sendLength), nullptr, received, &got);
    if (r != SCARD_S_SUCCESS) throw std::runtime_error(ErrorText(r));
  } catch (const std::exception&) {
    return kReaderFailure;
  }
  if (got == 2 && received[0] == sw::kResponseReady >> 8) {
    const unsigned char getResponse[5] = {0x00, 0xC0, 0x00, 0x00, received[1]};
    got = sizeof received;
    const LONG r = api_.transmit(cardHandles_[currentReader_], SCARD_PCI_T0, getResponse,
                                 sizeof getResponse, nullptr, received, &got);
    if (r != SCARD_S_SUCCESS) return static_cast<int>(r);
  }
  // An exchange that brought back nothing has failed.
  if (got == 0 || got > sizeof received) return kReaderNoAnswer;
  if (got == 1) return received[0] << 8;
  const int status = (received[got - 2] << 8) | received[got - 1];
  const int data = static_cast<int>(got) - 2;
  // Data count only with success, and then the length is always written (0
  // for a status word alone) so that no stale bytes pass for an answer; a
  // refusal is handed on as its status word.
  if (status == sw::kSuccess) {
    if (!responseLength || data > *responseLength || (data > 0 && !response))
      return kReaderFailure;
    if (data > 0) memcpy(response, received, static_cast<size_t>(data));
    *responseLength = data;
  }
  return status;
}

}  // namespace chip
