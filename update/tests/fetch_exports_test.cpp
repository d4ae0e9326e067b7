// The update client exports its four functions and nothing else: the HIS
// loads it beside other libraries built with other standard libraries.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/exported_symbols.h"

namespace update {
namespace {

TEST(FetchExports, OnlyTheFourFunctions) {
  auto names = platform::testing::ExportedSymbols(TUVAK_FETCH_LIBRARY);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CheckHTVersion", "CheckVersion", "ClientAutoUpdate", "ClientHTAutoUpdate"}));
}

}  // namespace
}  // namespace update
