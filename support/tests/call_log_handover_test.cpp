#include "support/call_log_handover.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "support/call_log.h"

using platform::testing::TempWorld;

namespace {

std::vector<std::string> CallLogLines() {
  std::ifstream in(CallLogPath(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t LinesHolding(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// One line as a hander frames it: its level, its length (four bytes, the
// low first) and its text.
std::string Framed(const std::string& line, char level = 'E') {
  const auto size = static_cast<std::uint32_t>(line.size());
  std::string frame(1, level);
  frame.append(reinterpret_cast<const char*>(&size), sizeof size);
  return frame + line;
}

// The frames sent by a writer of its own while this thread reads, as a
// program would hand them, without reading a single answer; the socket is
// closed at the end, or where the reader shut it.
void HandOver(const std::vector<std::string>& frames) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::thread reader([socket = ends[0]] {
    WriteHandedCallLogLines(socket);
    ::close(socket);
  });
  for (const std::string& frame : frames) {
    std::size_t at = 0;
    while (at < frame.size()) {
      const ssize_t sent = ::send(ends[1], frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
      if (sent <= 0) break;
      at += static_cast<std::size_t>(sent);
    }
    if (at < frame.size()) break;
  }
  ::close(ends[1]);
  reader.join();
}

const char kExcessSaid[] = "超出本次运行的上限";

}  // namespace

TEST(CallLogHandover, ControlCharactersAreEscapedAndDoubleByteCharactersKeptWhole) {
  const struct {
    std::string line;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"back\\slash", "back\\\\slash"},
      // 0xD5 0x5C is one character whose second byte is a backslash.
      {"\xd5\x5c\n", "\xd5\x5c\\n"},
      // A lead byte at the end, or before a control character, is no pair.
      {"\xd5\n\xd5", "\xd5\\n\xd5"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedForCallLog(c.line), c.escaped) << c.line;
}

// What a run hands over beyond its bounds is not written: the call log
// keeps its earlier lines, and says once that the rest was not written.
TEST(CallLogHandover, ARunsLinesAreBoundedAndTheExcessSaidOnce) {
  const std::string small = "small-line";
  const std::string big(kHandedLineLimit, 'b');
  const struct {
    const char* what;
    std::vector<std::string> frames;
    std::size_t written;  // lines of it written
  } cases[] = {
      {"more lines than a run may hand", std::vector<std::string>(kHandedLinesPerRun + 50, Framed(small)),
       kHandedLinesPerRun},
      {"more bytes than a run may hand", std::vector<std::string>(kHandedBytesPerRun / big.size() + 20, Framed(big)),
       kHandedBytesPerRun / big.size()},
      {"a line longer than a line may be",
       {Framed(small), Framed(std::string(kHandedLineLimit + 1, 'b')), Framed(small)},
       1},
      {"what is no line", {Framed(small), Framed(small, 'X'), Framed(small)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorld w;
    InitLog();
    LogError("an-earlier-line");
    HandOver(c.frames);
    const std::vector<std::string> lines = CallLogLines();
    EXPECT_EQ(LinesHolding(lines, "an-earlier-line"), 1u);
    EXPECT_EQ(LinesHolding(lines, small) + LinesHolding(lines, big.substr(0, 64)), c.written);
    EXPECT_EQ(LinesHolding(lines, kExcessSaid), 1u);
    EXPECT_EQ(lines.size(), c.written + 2);
  }
}

// A run within its bounds has every line written, one log line each, and
// nothing said of an excess; a forged line stays inside the handed one.
TEST(CallLogHandover, ARunWithinItsBoundsHasEveryLineWrittenAsOneLine) {
  TempWorld w;
  InitLog();
  const std::string forged = "outcome\n[2026-01-01 00:00:00,000 INFO  1]forged-success";
  std::vector<std::string> frames(kHandedLinesPerRun - 1, Framed("within"));
  frames.push_back(Framed(forged, 'I'));
  HandOver(frames);
  const std::vector<std::string> lines = CallLogLines();
  EXPECT_EQ(LinesHolding(lines, "within"), kHandedLinesPerRun - 1);
  EXPECT_EQ(LinesHolding(lines, "outcome\\n[2026-01-01 00:00:00,000 INFO  1]forged-success"), 1u);
  EXPECT_EQ(LinesHolding(lines, kExcessSaid), 0u);
  EXPECT_EQ(lines.size(), kHandedLinesPerRun);
}

// The writer takes a line and ends without saying it wrote it (it was
// ended meanwhile): the hander is told, and writes the line itself; one
// that says it wrote the line has it written once.
TEST(CallLogHandover, ALineTheWriterEndsWithoutSayingItWroteIsTheHandersToWrite) {
  TempWorld w;
  for (const bool says : {false, true}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread writer([socket = ends[0], says] {
      if (says) {
        WriteHandedCallLogLines(socket);
      } else {
        char frame[1 + 4 + 4];
        std::size_t got = 0;
        while (got < sizeof frame) {
          const ssize_t n = ::recv(socket, frame + got, sizeof frame - got, 0);
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
      }
      ::close(socket);
    });
    EXPECT_EQ(HandCallLogLine(ends[1], "line", true), says) << says;
    ::close(ends[1]);
    writer.join();
  }
}
