/*
 * Supplies what reader adapters share: do-nothing defaults for the reader operations, the test for
 * PIN commands, and the trace. A trace line is first kept in lastLogLine_ and then, if the trace
 * file was found, written to it. ScopedUntraced suspends both steps through a counter shared by
 * all readers.
 */
#include "card/readers/card_reader_base.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/hex_text.h"
#include "platform/paths.h"
#include "support/switched_log.h"

namespace chip {
namespace {
const char kTraceName[] = "systeminfo.dat";

// Rolled over to "<time>.dat" in the same folder.
support::SwitchedLog TraceLog(const std::string& dir) {
  // The name is appended directly, so `dir` must end with its separator. The lambda holds its own
  // copy of `dir`, since the log object outlives this call.
  return support::SwitchedLog(dir + kTraceName, support::SwitchedLog::Renewal::kRollOver,
                              [dir](const support::LocalTime& t) { return dir + support::RollStamp(t) + ".dat"; });
}

// "0x" and the code in lower-case hexadecimal, as printf's "0x%x" writes it.
std::string CodeText(int code) {
  // Digits come out lowest first and are then reversed: 0x9000 is collected as 0, 0, 0, 9. Eight
  // places suffice for a 32-bit value, so -2 gives "0xfffffffe", and the do-while makes zero
  // "0x0".
  static const char kDigits[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  unsigned value = static_cast<unsigned>(code);
  do {
    digits[n++] = kDigits[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  std::string out = "0x";
  while (n > 0) out += digits[--n];
  return out;
}
}  // namespace

bool IsPinCommand(const unsigned char* command, int length) {
  // The first two bytes decide, so anything shorter cannot be recognised as a PIN command.
  if (!command || length < 2) return false;
  const unsigned char a = command[0], b = command[1];
  return (a == 0x00 && b == 0x20) || (a == 0x80 && b == 0x5E) || (a == 0x84 && b == 0x24);
}

std::string HexOf(const unsigned char* bytes, int length) {
  if (!bytes || length <= 0) return std::string();
  return platform::HexUpper(bytes, static_cast<std::size_t>(length));
}

namespace {
// A count, not a flag, so the end of an inner scope does not switch tracing back on while an outer
// one still lives.
int untraced = 0;
}
ScopedUntraced::ScopedUntraced() { ++untraced; }
ScopedUntraced::~ScopedUntraced() { --untraced; }
bool ScopedUntraced::Active() { return untraced > 0; }

CardReaderBase::CardReaderBase() { memset(lastLogLine_, 0, sizeof lastLogLine_); }
CardReaderBase::~CardReaderBase() { memset(lastLogLine_, 0, sizeof lastLogLine_); }

// These defaults leave handles, buffers and lengths untouched. For ApduCommand the 0 is not the
// success status 0x9000.
int CardReaderBase::Open(int*, const char*) { return 0; }
int CardReaderBase::Close(int) { return 0; }
int CardReaderBase::ReservedOp(int, int) { return 0; }
int CardReaderBase::PowerOff(int, int) { return 0; }
int CardReaderBase::Reset(int, int, unsigned char*, int*) { return 0; }
int CardReaderBase::ApduCommand(int, int, const unsigned char*, int, unsigned char*, int*) {
  return 0;
}
int CardReaderBase::CardInsert(int, int) { return 0; }
int CardReaderBase::GetVerInfo(int, char*) { return 0; }

void CardReaderBase::SetLastLine(const std::string& line) {
  SetLastLine(std::initializer_list<std::string_view>{line});
}

// The pieces one after the other, cut to the buffer.
void CardReaderBase::SetLastLine(std::initializer_list<std::string_view> parts) {
  size_t at = 0;
  for (std::string_view part : parts) {
    // `at` never passes 1023, which keeps the last byte for the terminator; once the buffer is
    // full, further pieces copy nothing.
    const size_t n = std::min(part.size(), sizeof lastLogLine_ - 1 - at);
    memcpy(lastLogLine_ + at, part.data(), n);
    at += n;
  }
  lastLogLine_[at] = '\0';
}

bool CardReaderBase::TraceOn() {
  if (!traceLooked_) {
    traceDir_ = platform::DataFolder();
    traceOn_ = TraceLog(traceDir_).On();
    // Set last, so if finding the folder or file throws, the next line looks again. A negative
    // answer is kept too, until LookForTraceAgain.
    traceLooked_ = true;
  }
  return traceOn_;
}

int CardReaderBase::LogCode(int code, const char* text, int /*length*/) {
  if (ScopedUntraced::Active()) return 0;
  try {
    const support::LocalTime now = support::NowLocal();
    const std::string stamp = support::LogStamp(now);
    const std::string_view body = text ? std::string_view(text) : std::string_view();
    const std::string codeText = CodeText(code);
    // Done before the trace is looked for, so the last line is available even without a trace
    // file.
    SetLastLine({stamp, codeText, "   ", body});

    if (!TraceOn()) return 0;
    support::SwitchedLog log = TraceLog(traceDir_);
    // Renew comes before the test for an empty body, so a call without text can still roll the
    // file over, though it writes nothing.
    if (log.Renew(now) == support::SwitchedLog::Renewed::kOff || body.empty()) return 0;
    log.Write(stamp + "   " + codeText + "   " + std::string(body) + "\r\n");
  } catch (...) {
  }
  return 0;
}

// Exceptions are swallowed here as in LogCode, so a logging failure cannot disturb the card
// exchange being traced.
int CardReaderBase::LogText(std::string text) {
  if (ScopedUntraced::Active()) return 0;
  try {
    const std::string stamp = support::LogStamp(support::NowLocal());
    SetLastLine(stamp);
    // The separator blocks never roll the trace over.
    if (TraceOn()) TraceLog(traceDir_).Write(stamp + "\r\n" + text + "\r\n");
  } catch (...) {
  }
  return 0;
}

}  // namespace chip
