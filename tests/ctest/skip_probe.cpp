// Tests that run, skip and fail as asked, for the check of how CTest reports
// a GoogleTest program (CheckSkips.cmake). Not a test of its own: the check
// runs it with a filter per case.
#include <gtest/gtest.h>

namespace {

TEST(SkipProbe, Runs) { SUCCEED(); }

TEST(SkipProbe, Skips) { GTEST_SKIP() << "the probe skips"; }

TEST(SkipProbe, Fails) { ADD_FAILURE() << "the probe fails"; }

}  // namespace
