/*
 * Runs the message-list templates over two record types that differ only in the width of their
 * code, short or int. Appending stores level 0 for information, 1 for warnings and 2 for errors,
 * and copying converts between the two widths.
 */
#include "support/message_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Stand-ins for the two Slice record layouts.
struct ShortCodeInfo {
  // No appender used here stores -1 as a level, so a field left unset would show.
  short level = -1;
  short code = -1;
  std::wstring text;
};
struct IntCodeInfo {
  short level = -1;
  int code = -1;
  std::wstring text;
};
}  // namespace

TEST(MessageList, AppendersKeepOrderAndLevels) {
  std::vector<ShortCodeInfo> list;
  AddWarning(9999, L"警告", list);
  AddError(5002, L"错误", list);
  AddInfo(0, L"信息", list);
  // The level comes before the code in the arguments: 7 is the level, -3 the code.
  AddStatInfo(L"x", list, 7, -3);
  // The loop below indexes expected by the list's size, so a longer list must stop the test here.
  ASSERT_EQ(list.size(), 4u);
  const struct { short level, code; const wchar_t* text; } expected[] = {
      {1, 9999, L"警告"}, {2, 5002, L"错误"}, {0, 0, L"信息"}, {7, -3, L"x"}};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].level, expected[i].level) << i;
    EXPECT_EQ(list[i].code, expected[i].code) << i;
    EXPECT_EQ(list[i].text, expected[i].text) << i;
  }
}

TEST(MessageList, IntCodeListsWidenTheCodeWithItsSign) {
  std::vector<IntCodeInfo> list;
  AddError(9007, L"a", list);
  AddWarning(-32768, L"b", list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, 9007);
  EXPECT_EQ(list[0].level, 2);
  EXPECT_EQ(list[1].code, -32768);
  EXPECT_EQ(list[1].level, 1);
}

TEST(MessageList, CopyStatInfosReplacesTheListInTheDestinationsForm) {
  std::vector<IntCodeInfo> qeln = {{2, 70000, L"e"}, {1, 5, L"w"}, {0, 6, L"i"}, {3, 7, L"x"}};
  std::vector<ShortCodeInfo> drugstore = {{2, 1, L"old"}};
  CopyStatInfos(drugstore, qeln);
  ASSERT_EQ(drugstore.size(), 3u);  // the old entry is gone, level 3 is dropped
  // Narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(drugstore[0].code, static_cast<short>(70000 & 0xFFFF));
  EXPECT_EQ(drugstore[0].level, 2);
  EXPECT_EQ(drugstore[1].level, 1);
  EXPECT_EQ(drugstore[2].level, 0);
  EXPECT_EQ(drugstore[2].text, L"i");

  // The int-code list has no information entries: they become warnings.
  std::vector<IntCodeInfo> back = {{2, 9, L"old"}};
  CopyStatInfos(back, drugstore);
  ASSERT_EQ(back.size(), 3u);
  // Widening cannot bring back the lost bits, so 4464 stays.
  EXPECT_EQ(back[0].code, 70000 - 65536);
  EXPECT_EQ(back[2].level, 1);
}
