#include "support/call_log_handover.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"
#include "support/call_log.h"
#include "support/escaped_text.h"

using platform::testing::TempWorld;

namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> CallLogLines() { return LinesOf(CallLogPath()); }
std::vector<std::string> HandedLines() { return LinesOf(HandedLinesPath()); }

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

// A handed line is shown as EscapedText shows it, in UTF-8: a character of
// code page 936 whole (its second byte may be a backslash), what a
// terminal acts on escaped; apart from the call log's own lines.
TEST(CallLogHandover, AHandedLineIsWrittenEscapedApartFromTheCallLogsOwn) {
  TempWorld w;
  InitLog();
  LogError("an-own-line");
  HandOver({Framed("\xd5\x5c\x1b[2J\x1b]0;t\x07 done\nforged")});
  const std::vector<std::string> handed = HandedLines();
  ASSERT_EQ(handed.size(), 1u);
  const std::string shown = platform::AnsiToUtf8("\xd5\x5c") + "\\x1b[2J\\x1b]0;t\\x07 done\\nforged";
  EXPECT_NE(handed[0].find(shown), std::string::npos) << handed[0];
  EXPECT_NE(handed[0].find(" ERROR "), std::string::npos) << handed[0];
  const std::vector<std::string> own = CallLogLines();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own[0].find("an-own-line"), std::string::npos);
}

// What a run hands over beyond its bounds (its bytes counted as written,
// escaped) is not written: it says once that the rest was not written.
TEST(CallLogHandover, ARunsLinesAreBoundedAndTheExcessSaidOnce) {
  const std::string small = "small-line";
  const std::string big(kHandedLineLimit, 'b');
  const std::string escapes(kHandedLineLimit, '\x1b');
  const std::string escapesShown = EscapedText(escapes);
  const struct {
    const char* what;
    std::vector<std::string> frames;
    std::size_t written;  // lines of it written
  } cases[] = {
      {"more lines than a run may hand", std::vector<std::string>(kHandedLinesPerRun + 50, Framed(small)),
       kHandedLinesPerRun},
      {"more bytes than a run may hand", std::vector<std::string>(kHandedBytesPerRun / big.size() + 20, Framed(big)),
       kHandedBytesPerRun / big.size()},
      {"more bytes once escaped than a run may hand",
       std::vector<std::string>(kHandedBytesPerRun / big.size() + 20, Framed(escapes)),
       kHandedBytesPerRun / escapesShown.size()},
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
    const std::vector<std::string> lines = HandedLines();
    EXPECT_EQ(LinesHolding(lines, small) + LinesHolding(lines, big.substr(0, 64)) +
                  LinesHolding(lines, escapesShown.substr(0, 64)),
              c.written);
    EXPECT_EQ(LinesHolding(lines, kExcessSaid), 1u);
    EXPECT_EQ(lines.size(), c.written + 1);
    const std::vector<std::string> own = CallLogLines();
    EXPECT_EQ(own.size(), 1u);
    EXPECT_EQ(LinesHolding(own, "an-earlier-line"), 1u);
  }
}

// Run after run, each handing all its bounds allow, in escapes that take
// four times their bytes: the call log keeps its own earlier lines and
// grows by none of it, and what was handed over every run together stays
// within the bound of its own (the file and the one before it).
TEST(CallLogHandover, ManyRunsHandingTheirWholeBoundsLeaveTheCallLogsOwnLines) {
  TempWorld w;
  InitLog();
  LogError("an-earlier-line");
  const std::uintmax_t ownSize = std::filesystem::file_size(CallLogPath());
  const std::vector<std::string> flood(kHandedBytesPerRun / kHandedLineLimit + 1,
                                       Framed(std::string(kHandedLineLimit, '\x1b')));
  // Twice what the call log's own file holds before it rolls over, ten
  // times the bound of what is handed.
  constexpr int kRuns = 160;
  for (int run = 0; run < kRuns; ++run) HandOver(flood);
  EXPECT_EQ(LinesHolding(CallLogLines(), "an-earlier-line"), 1u);
  EXPECT_EQ(std::filesystem::file_size(CallLogPath()), ownSize);
  EXPECT_FALSE(std::filesystem::exists(CallLogPath() + ".1"));
  std::uintmax_t handed = 0;
  for (const std::string& path : {HandedLinesPath(), HandedLinesPath() + ".1"})
    handed += std::filesystem::file_size(path);
  EXPECT_LE(handed, 2u * 1024 * 1024 + 4 * kHandedLineLimit + 256);
  EXPECT_FALSE(std::filesystem::exists(HandedLinesPath() + ".2"));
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
  const std::vector<std::string> lines = HandedLines();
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

// A hander that never reads the answers, with a socket that holds few of
// them: every line it hands is still written, and the writer ends with
// the hander's end of the socket still open (its answers never wait).
TEST(CallLogHandover, AHanderThatNeverReadsTheAnswersHoldsNothing) {
  TempWorld w;
  InitLog();
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // The least the kernel allows: a few answers fill it.
  const int least = 1;
  ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &least, sizeof least), 0);
  ASSERT_EQ(::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &least, sizeof least), 0);
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread reader([&] {
    WriteHandedCallLogLines(ends[0]);
    ended.set_value();
  });
  for (std::size_t i = 0; i < kHandedLinesPerRun; ++i) {
    const std::string frame = Framed("never-answered");
    ASSERT_EQ(::send(ends[1], frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }
  // Nothing more comes; the hander's end stays open and unread.
  ASSERT_EQ(::shutdown(ends[1], SHUT_WR), 0);
  const bool endedInTime = end.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(endedInTime) << "the writer waits for the hander to read its answers";
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(LinesHolding(HandedLines(), "never-answered"), kHandedLinesPerRun);
}
