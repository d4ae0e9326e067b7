// A program root runs with another user's rights, from root's terminal
// (as root runs every program of another user's: with a bound, its keeper
// reading its output): it can neither push input into that terminal nor
// read what is typed there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "platform/process.h"
#include "platform/testing/terminal_session.h"

namespace {

using namespace std::chrono_literals;

// Pushes a line into whatever terminal it can reach: its standard ones and
// its controlling terminal (TIOCSTI, one character at a time).
constexpr char kPushes[] =
    "for my $fd (0, 1, 2) { open(my $h, '+<&=', $fd) or next; ioctl($h, 0x5412, $_) for split //, \"pushed\\n\"; }"
    "if (open(my $t, '+<', '/dev/tty')) { ioctl($t, 0x5412, $_) for split //, \"pushed\\n\"; }";
// Reads what is waiting in whatever terminal it can reach.
constexpr char kReads[] =
    "sub take { my ($h) = @_; my $r = ''; vec($r, fileno($h), 1) = 1;"
    "  if (select($r, undef, undef, 0) > 0) { my $l = ''; sysread($h, $l, 100); } }"
    "for my $fd (0, 1, 2) { open(my $h, '<&=', $fd) or next; take($h); }"
    "if (open(my $t, '<', '/dev/tty')) { take($t); }";

struct Case {
  const char* what;
  const char* script;
};

// Named by what it is, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class AnotherUsersProgramInRootsTerminal : public ::testing::TestWithParam<Case> {};

TEST_P(AnotherUsersProgramInRootsTerminal, ReachesNothingOfIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const Case& c = GetParam();
  const platform::testing::TerminalSession session = platform::testing::RunInTerminal([&] {
    const std::vector<std::string> args = {"-e", c.script};
    platform::BoundedRunAs as;
    as.user = std::make_pair(65534, 65534);
    // A bound of its own: one stopped by its terminal fails.
    return platform::RunProgramBounded("/usr/bin/perl", args, 20s, 4096, -1, nullptr, as).exitCode.value_or(-1);
  });
  ASSERT_TRUE(session.ran) << session.shown;
  EXPECT_EQ(session.bodyStatus, 0) << session.shown;
  // The shell reads what root typed, and nothing else.
  EXPECT_EQ(session.lines, "typed\n") << session.shown;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AnotherUsersProgramInRootsTerminal,
    ::testing::Values(Case{"PushesBounded", kPushes}, Case{"ReadsBounded", kReads}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
