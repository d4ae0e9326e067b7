/*
 * Checks the code-to-text tables at chosen codes, then the exact text CardLog leaves in a day
 * file. The log test points the process-wide folder at a temporary one, plants a stale file under
 * today's name, makes four log calls and reads the file back as a whole.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"
#include "signing/signer_messages.h"

using platform::Utf8ToAnsi;

namespace signer {
namespace {

std::string Utf8(const std::string& gbk) {
  return platform::WideToUtf8(platform::NarrowToWide(gbk));
}

TEST(MessagesTest, Tables) {
  EXPECT_EQ(Utf8ToAnsi(u8"不满足安全状态"), StatusWordText(0x6982));
  // 0x6A84 has no row in the table, so the fallback text is expected.
  EXPECT_EQ(Utf8ToAnsi(u8"未知卡片错误"), StatusWordText(0x6A84));
  EXPECT_EQ(Utf8ToAnsi(u8"通信错误"), ReaderCodeText(-8));
  EXPECT_EQ(Utf8ToAnsi(u8"口令输入不一致"), ReaderCodeText(-22));
  // -11 is the first code past the eleven indexed texts, so this guards the array bound.
  EXPECT_EQ(Utf8ToAnsi(u8"未知读卡器错误！"), ReaderCodeText(-11));
  EXPECT_EQ(Utf8ToAnsi(u8"非读卡器错误"), ReaderCodeText(5));
  EXPECT_EQ(-21, DialogAnswerOutcome(-2).code);
  EXPECT_EQ(-20, DialogAnswerOutcome(-1).code);
  EXPECT_EQ(-22, DialogAnswerOutcome(-3).code);
  EXPECT_EQ(-100, DialogAnswerOutcome(7).code);
  EXPECT_EQ("", LogKindText(0x63C2));
  EXPECT_EQ(Utf8ToAnsi(u8"签名结果异常"), LogKindText(7));
}

TEST(MessagesTest, DayLogLines) {
  platform::testing::TempWorld world;
  SetLogFolderForTesting(world.dir().string() + "/");
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char name[8];
  snprintf(name, sizeof name, "%02d.log", local.tm_mday);
  const std::string path = world.dir().string() + "/" + name;
  std::ofstream(path) << "1999-01-01\r\nold line\r\n";  // left from another month

  const unsigned char data[2] = {0xAB, 0x01};
  CardLog("TuvakSignerSign", 1, "m", 0x6982, data, 2);
  CardLog("TuvakSignerSign", 1, "m", -8, nullptr, 0);
  CardLog("TuvakSignerVerifyPin", 3, "m", 0x63C2, nullptr, 0);
  CardLog("TuvakSignerSign", 4, "m", 0, data, 2);
  // The override would outlast this test, so it is cleared as soon as the last record is written.
  SetLogFolderForTesting("");

  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  EXPECT_EQ(std::string::npos, text.find("old line"));
  char today[32];
  snprintf(today, sizeof today, "%4d-%02d-%02d\r\n", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday);
  // Position 0 shows that the stale content was replaced and not appended to: the file opens with
  // today's date on a line of its own.
  EXPECT_EQ(0u, text.find(today));
  // The bytes AB 01 appear as ab01 on the line directly after their record.
  EXPECT_NE(std::string::npos,
            text.find(u8"\t1\tTuvakSignerSign：m（0x6982:不满足安全状态）\r\n被签名数据：ab01\r\n"));
  EXPECT_NE(std::string::npos, text.find(u8"TuvakSignerSign：m（-8:通信错误）\r\n"));
  // Nothing stands between the colon and the bracket, as a retry status has no text.
  EXPECT_NE(std::string::npos, text.find(u8"TuvakSignerVerifyPin：m（0x63c2:）\r\n"));
  // The leading CR LF shows that the kind 4 line starts with its label, without time stamp or
  // operation.
  EXPECT_NE(std::string::npos, text.find(u8"\r\n签名结果：ab01\r\n"));
  (void)Utf8;
}

}  // namespace
}  // namespace signer
