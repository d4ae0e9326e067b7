// The message-list filters of the call frame.
#include <gtest/gtest.h>

#include "com/pharmecy.h"
#include "platform/testing/scoped_env.h"

namespace {

LCYB::StatInfoSeq List() {
  LCYB::StatInfoSeq list;
  // Each row is level, then code. Ordinary codes and codes from 9008 up are mixed over the levels,
  // so a filter by level and a filter by code leave different remainders.
  const short rows[][2] = {{2, 1}, {1, 9999}, {0, 0}, {1, 5}, {2, 9008}, {0, 9013}, {1, 9011}, {2, 9012}, {0, 9998}, {2, 77}};
  for (const auto& r : rows) {
    LCYB::StatInfo info;
    info.level = r[0];
    info.code = r[1];
    info.text = L"x";
    list.push_back(info);
  }
  return list;
}

std::vector<int> Codes(const LCYB::StatInfoSeq& list) {
  std::vector<int> codes;
  for (const auto& i : list) codes.push_back(i.code);
  return codes;
}

class ListFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object is made through its class factory function and then cast to the concrete class,
    // because the filters are not called through the interface.
    ASSERT_EQ(CPharmecy::CreateInstance(nullptr, IID_IPharmecy, reinterpret_cast<void**>(&iface)), S_OK);
    pharmecy = static_cast<CPharmecy*>(iface);
  }
  void TearDown() override { iface->Release(); }
  platform::testing::TempWorld world;
  IPharmecy* iface = nullptr;
  CPharmecy* pharmecy = nullptr;
};

TEST_F(ListFilters, EachFilterKeepsTheOrderOfWhatRemains) {
  // The filters edit the list in place, so each one starts from a fresh copy. RemoveWarnings drops
  // level 1, RemoveErrors drops level 2, and RemoveParserNotices goes by code whatever the level.
  auto warnings = List();
  pharmecy->RemoveWarnings(warnings);  // the divide buy mode is not 1 on a new object
  EXPECT_EQ(Codes(warnings), (std::vector<int>{1, 0, 9008, 9013, 9012, 9998, 77}));
  auto errors = List();
  pharmecy->RemoveErrors(errors);
  EXPECT_EQ(Codes(errors), (std::vector<int>{9999, 0, 5, 9013, 9011, 9998}));
  auto notices = List();
  pharmecy->RemoveParserNotices(notices);
  EXPECT_EQ(Codes(notices), (std::vector<int>{1, 0, 5, 77}));
}

}  // namespace
