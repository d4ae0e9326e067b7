#pragma once
// The one interface through which the card library drives a card reader, and
// the reader trace log "systeminfo.dat" in the data folder
// (platform::DataFolder).
//
// Buffers: on entry the ATR length and the response length give the capacity
// of the caller's buffer; on success they receive what the card sent. A card
// or kit that reports more than the capacity fails the call; the adapters never
// write past the caller's buffer. The command buffer is never written.
#include <initializer_list>
#include <string>
#include <string_view>

namespace chip {

// Slots of a reader.
constexpr int kUserCardSlot = 1;
constexpr int kPsamSlot = 2;

// Adapter codes of their own.
constexpr int kReaderSecurityStatus = -2;  // 69 82 in some adapters
constexpr int kReaderNoAnswer = -30;       // the kit answered an exchange with nothing
constexpr int kReaderFailure = -1;         // kit missing, or a length beyond the caller's buffer

// Commands that carry PIN data (VERIFY 00 20, CHANGE PIN 80 5E, PIN unblock
// 84 24): neither they nor their responses go to any log.
bool IsPinCommand(const unsigned char* command, int length);

// While one exists, no adapter writes a trace line or keeps a last line:
// for exchanges that carry PIN material under another instruction (the PSAM
// enciphering a PIN block, the MAC over it).
class ScopedUntraced {
 public:
  ScopedUntraced();
  ~ScopedUntraced();
  ScopedUntraced(const ScopedUntraced&) = delete;
  ScopedUntraced& operator=(const ScopedUntraced&) = delete;
  static bool Active();
};

class CardReaderBase {
 public:
  CardReaderBase();
  virtual ~CardReaderBase();
  CardReaderBase(const CardReaderBase&) = delete;
  CardReaderBase& operator=(const CardReaderBase&) = delete;

  virtual int Open(int* handle, const char* port);
  virtual int Close(int handle);
  virtual int ReservedOp(int handle, int slot);
  virtual int PowerOff(int handle, int slot);
  virtual int Reset(int handle, int slot, unsigned char* atr, int* atrLength);
  // Result: the status word SW1SW2 (0x9000 success) or a negative adapter code.
  virtual int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                          unsigned char* response, int* responseLength);
  virtual int CardInsert(int handle, int slot);
  // `info` holds at least 20 bytes.
  virtual int GetVerInfo(int handle, char* info);

  // One line "time 0xcode   text" into lastLogLine and, when the log exists,
  // into "systeminfo.dat". Always 0. Whether the log exists is found at the
  // first line after each open of the reader: a log made while the reader is
  // open is written from the next open on.
  int LogCode(int code, const char* text, int length);
  // A time-stamped block; lastLogLine keeps only the time stamp.
  int LogText(std::string text);

  // The last line composed (the trace of the last exchange), NUL-terminated.
  const char* lastLogLine() const { return lastLogLine_; }

 protected:
  void SetLastLine(const std::string& line);
  void SetLastLine(std::initializer_list<std::string_view> parts);
  // Every adapter's Open calls it: the trace file is looked for anew.
  void LookForTraceAgain() { traceLooked_ = false; }

 private:
  // Whether the trace file exists (looked for once per open); its folder.
  bool TraceOn();

  char lastLogLine_[1024];
  bool traceLooked_ = false;
  bool traceOn_ = false;
  std::string traceDir_;
};

// Upper-case hexadecimal, two characters a byte.
std::string HexOf(const unsigned char* bytes, int length);

}  // namespace chip
