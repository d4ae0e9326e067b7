// The national card-check clients of both deployments against the stand-ins.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "card/services/nation_clients.h"
#include "platform/codepage.h"
#include "service_world.h"
#include "tools/card_simulator/sim_config.h"

namespace {

using chip::testing::ServiceWorld;

// The clients return error texts in the narrow code page, so expected texts are converted before
// they are compared.
std::string Ansi(const wchar_t* text) { return platform::WideToNarrow(text); }

// One road per deployment: the client, its stand-in and its suffix.
struct Deployment {
  // Configure writes this flag to the registry, where it picks the settings section; With picks
  // the client type by it. Both treat "1" as one deployment and other values as the second, so
  // client and section stay matched.
  const char* iceFlag;
  const char* service;
  const wchar_t* suffix;
  // The two clients are separate types, so f must be a generic lambda. The client is built here,
  // after the caller has configured the registry, and destroyed on return, which lets a test then
  // check that its connections have closed.
  template <class F>
  void With(F&& f) const {
    if (std::string(iceFlag) == "1") {
      chip::NationClient client;
      f(client);
    } else {
      chip::DSNationClient client;
      f(client);
    }
  }
};

const Deployment kDeployments[] = {{"1", standins::kNationTrade, L"(门诊)"},
                                   {"0", standins::kDSNationTrade, L"(药店)"}};

// The narrow text is sent on whole as BusinessMessage, tag line included; the recorded business
// argument is CARD_AUTH, not this tag.
const std::string kCardText = "<CARD>\n370100|370102199001011234|000001234|37010000000000000000000000000001|" +
                              platform::WideToNarrow(L"张三");

TEST(NationClients, CardCheckTable) {
  struct Case {
    const char* name;
    int result;
    std::map<std::wstring, std::wstring> entries;
    std::vector<std::pair<int, std::wstring>> messages;
    int returned;
    std::wstring errorHead;  // before the suffix
    int resultCode;
  };
  // With Result 12, ErrorInfo "E" and messages "M1" and "M2", the client returns -1, code 12 and
  // "EM2": ErrorInfo followed by the last message's text. A missing Result also counts as failure,
  // with code 0. When the operation returns 5, the code still comes from the reply's Result, where
  // "-3x" reads as -3, and not from the 5.
  const Case cases[] = {
      {"Result 0 succeeds", 0, {{L"Result", L"0"}, {L"ErrorInfo", L"ignored"}}, {}, 0, L"", -77},
      {"Result 12 with one message", 0, {{L"Result", L"12"}, {L"ErrorInfo", L"E"}}, {{12, L"M"}}, -1, L"EM", 12},
      {"only the last message", 0, {{L"Result", L"12"}, {L"ErrorInfo", L"E"}}, {{1, L"M1"}, {2, L"M2"}}, -1, L"EM2",
       12},
      {"no Result", 0, {{L"ErrorInfo", L"E"}}, {}, -1, L"E", 0},
      {"operation fails", 5, {{L"Result", L"-3x"}}, {{5, L"服务失败"}}, -1, L"服务失败", -3},
  };
  for (const Deployment& d : kDeployments) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.service) + ": " + c.name);
      // A new world for each case keeps the recorder empty, so the record count below belongs to
      // this one call.
      ServiceWorld world;
      world.Configure(d.iceFlag, "", world.Proxy(d.service));
      // Scripted replies are keyed by service and business type, so this one answers only type
      // 015.
      world.server().replies().Set(std::string(d.service) + ".015", standins::ScriptedReply{c.result, c.entries, c.messages});
      d.With([&](auto& client) {
        std::string errorText;
        // No scripted Result gives -77, so finding it afterwards proves that a successful call
        // leaves the code alone.
        int resultCode = -77;
        EXPECT_EQ(client.VerifyCardOnline(kCardText, errorText, resultCode), c.returned);
        EXPECT_EQ(resultCode, c.resultCode);
        if (c.returned != 0) { EXPECT_EQ(errorText, platform::WideToNarrow(c.errorHead + d.suffix)); }
        else EXPECT_TRUE(errorText.empty());
      });
      const auto records = world.server().recorder().Records();
      // This must stop the test on failure, because the next check indexes the second record.
      ASSERT_EQ(records.size(), 2u);
      const std::map<std::string, std::string> expected = {{"business", "CARD_AUTH"},
                                                           {"request.Attachment", ""},
                                                           {"request.AttachmentFlag", "0"},
                                                           {"request.BusinessID", "1001-S-01"},
                                                           {"request.BusinessMessage", platform::WideToUtf8(platform::NarrowToWide(kCardText))},
                                                           {"request.BusinessType", "015"}};
      // Comparing the whole map also catches arguments that should not have been sent. The
      // recorder holds UTF-8, hence the conversion of the card text through wide characters.
      EXPECT_EQ(records[1].arguments, expected);
      EXPECT_TRUE(world.AllConnectionsClosed());
    }
  }
}

TEST(NationClients, CryptogramRequestGetsTheServicesAnswer) {
  const std::string request = "<MAC>\n370100|" + std::string(26, 'A') + "|03|" + std::string(32, '1') + "|" +
                              std::string(16, '2') + "|" + std::string(16, '3') + "|" + std::string(16, '4') + "|" +
                              std::string(16, '5');
  for (const Deployment& d : kDeployments) {
    SCOPED_TRACE(d.service);
    ServiceWorld world;
    world.Configure(d.iceFlag, "", world.Proxy(d.service));
    // The expected answer is computed with the keys of the simulator inside this same server, so
    // the test depends on no fixed cryptogram.
    const auto expected = standins::CardCryptogram(request, world.server().simulator().keys());
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->size(), 97u);
    d.With([&](auto& client) {
      std::string replyText, errorText;
      int resultCode = -77;
      ASSERT_EQ(client.RequestCardCryptogram(request, replyText, errorText, resultCode), 0);
      EXPECT_EQ(replyText, *expected);
      // This has to come before the refused request, which sets the code to 1.
      EXPECT_EQ(resultCode, -77);
      // A refused request leaves the reply text as it was.
      replyText = "kept";
      EXPECT_EQ(client.RequestCardCryptogram("<MAC>\nbad", replyText, errorText, resultCode), -1);
      EXPECT_EQ(replyText, "kept");
      EXPECT_EQ(resultCode, 1);
      EXPECT_EQ(errorText, Ansi(L"报文格式错误") + platform::WideToNarrow(d.suffix));
    });
    const auto records = world.server().recorder().Records();
    // Two requests went out, so more than two records may exist; the second record belongs to the
    // first, accepted request.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].arguments.at("request.BusinessType"), "028");
    EXPECT_EQ(records[1].arguments.at("request.BusinessID"), "1108-S-01");
  }
}

TEST(NationClients, ClientFailuresCarryTheSuffix) {
  for (const Deployment& d : kDeployments) {
    SCOPED_TRACE(d.service);
    {
      ServiceWorld world;
      world.Configure(d.iceFlag, "", "");
      d.With([&](auto& client) {
        std::string errorText;
        int resultCode = -77;
        EXPECT_EQ(client.VerifyCardOnline(kCardText, errorText, resultCode), -1);
        EXPECT_EQ(errorText, Ansi(L"网络对象未建立，请检查配置选项！") + platform::WideToNarrow(d.suffix));
        EXPECT_EQ(resultCode, 0);
        std::string replyText = "kept";
        EXPECT_EQ(client.RequestCardCryptogram("x", replyText, errorText, resultCode), -1);
        EXPECT_EQ(replyText, "kept");
      });
      EXPECT_TRUE(world.server().recorder().Records().empty());
    }
    {
      ServiceWorld world;
      world.Configure(d.iceFlag, "", world.Proxy(d.service));
      world.server().scenario().Set("MZGeneralDeal", standins::Rule::Drop());
      d.With([&](auto& client) {
        std::string errorText;
        int resultCode = -77;
        EXPECT_EQ(client.VerifyCardOnline(kCardText, errorText, resultCode), -1);
        // The exception's description in the middle is not fixed, so the text is checked in three
        // parts: its head, the exception name somewhere within, and the deployment suffix at the
        // very end.
        const std::string head = Ansi(L"前置机调用失败");
        const std::string suffix = platform::WideToNarrow(d.suffix);
        EXPECT_EQ(errorText.compare(0, head.size(), head), 0) << errorText;
        EXPECT_NE(errorText.find("ConnectionLostException"), std::string::npos) << errorText;
        EXPECT_EQ(errorText.compare(errorText.size() - suffix.size(), suffix.size(), suffix), 0) << errorText;
        EXPECT_EQ(resultCode, 0);
      });
    }
  }
}

TEST(NationClients, RepliesComeFromAStandinFile) {
  ServiceWorld world;
  world.Configure("1", "", world.Proxy(standins::kNationTrade));
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  const auto file = std::filesystem::temp_directory_path() / ("tuvak-replies-" + std::to_string(getpid()) + ".json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadFile reads it.
  std::ofstream(file) << u8R"({"NationDivide.015": {"result": 0, "reply": {"Result": "12", "ErrorInfo": "卡"},
                               "messages": [{"code": 12, "text": "M"}]}})";
  std::string error;
  ASSERT_TRUE(world.server().replies().LoadFile(file.string(), error)) << error;
  // Removing the file before the call shows that the replies are held in memory, and gives the
  // last check a path that no longer exists.
  std::filesystem::remove(file);
  chip::NationClient client;
  std::string errorText;
  int resultCode = 0;
  EXPECT_EQ(client.VerifyCardOnline(kCardText, errorText, resultCode), -1);
  EXPECT_EQ(errorText, Ansi(L"卡M(门诊)"));
  EXPECT_EQ(resultCode, 12);
  EXPECT_FALSE(world.server().replies().LoadFile(file.string(), error));
}

// Reading stops at the first character that is not a digit, and a leading space already stops it,
// giving 0. Values beyond the int range are clamped: 99999999999 becomes 2147483647. The lowest
// int is written as a subtraction because 2147483648 does not fit an int literal.
TEST(NationClients, ResultCodeReadsSignAndDigitsFromTheStart) {
  const std::pair<const char*, int> cases[] = {{"12", 12}, {"-3x", -3}, {"+7", 7}, {"", 0}, {"x1", 0},
                                                {" 5", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& [text, code] : cases) EXPECT_EQ(chip::ResultCode(text), code) << text;
}

// Comparing addresses proves one shared object per class; the tests above still build clients of
// their own.
TEST(NationClients, OneInstanceEachPerProcess) {
  EXPECT_EQ(&chip::NationClient::GetInstance(), &chip::NationClient::GetInstance());
  EXPECT_EQ(&chip::DSNationClient::GetInstance(), &chip::DSNationClient::GetInstance());
}

}  // namespace
