/*
 * Checks PIN change, signing, medical authentication, power-off and PIN entry, from the commands
 * sent to the message the caller sees. Two kinds of card stand behind the calls: a scripted reader
 * that returns listed statuses and keeps the raw commands, for exact byte checks, and the card
 * simulator, for flows that need real keys and card state. Both are reached through the shared
 * Terminal, so a CardWorld is created before a reader is adopted or attached. Tests that skip the
 * person read reset slot 1 themselves before they use the card.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/person_read.h"
#include "card/pin_sign.h"
#include "card/tests/card_flow_world.h"
#include "card/tests/golden_traces.h"
#include "card/tests/user_card_steps.h"
#include "card/terminal_auth.h"

using platform::Utf8ToAnsi;

namespace chip::testing {
namespace {

// Answers from a list and keeps every command it was sent.
class ListReader : public CardReaderBase {
 public:
  // Statuses are used up from the front, one for each command; once the list is empty the reader
  // answers 0x9000. The response length is set to 0 and the buffer stays unwritten, so this reader
  // suits only commands whose answer is a bare status.
  int ApduCommand(int, int slot, const unsigned char* command, int length, unsigned char*,
                  int* responseLength) override {
    sent.emplace_back(command, command + length);
    slots.push_back(slot);
    *responseLength = 0;
    if (answers.empty()) return 0x9000;
    const int r = answers.front();
    answers.pop_front();
    return r;
  }
  std::deque<int> answers;
  std::vector<Bytes> sent;
  std::vector<int> slots;
};

// The code is passed as text because it may be a negative result such as 0xffffffff or a card
// status such as 0x63c2.
std::string Suffix51(const char* hex) {
  return Utf8ToAnsi(u8"---(错误函数号：51 错误号：") + hex + ")";
}

TEST(ChangePinDataTest, LengthChecksSendNothing) {
  // The first three rows break a rule with the new PIN, the last with the old one: an odd old PIN
  // is refused with the same text as an odd new PIN.
  struct Case {
    const char* oldPin;
    const char* newPin;
    const char* text;
  } cases[] = {
      {"1234", "123", u8"新密码位数必须在4-8范围内！"},
      {"1234", "123456789", u8"新密码位数必须在4-8范围内！"},
      {"1234", "12345", u8"新密码位数必须为偶数位！"},
      {"12345", "1234", u8"新密码位数必须为偶数位！"},
  };
  for (const auto& c : cases) {
    CardWorld world;
    auto reader = std::make_unique<ListReader>();
    // Ownership moves to the Terminal in the next step, so the raw pointer is taken first. It may
    // be used only while the Terminal still holds this reader.
    ListReader* r = reader.get();
    Terminal().AdoptReader(std::move(reader));
    std::string message;
    EXPECT_EQ(-1, ChangePinData(c.oldPin, c.newPin, &message));
    EXPECT_EQ(Utf8ToAnsi(c.text) + Suffix51("0xffffffff"), message);
    EXPECT_TRUE(r->sent.empty());
  }
  // An old PIN too long for the command buffer is refused before sending.
  CardWorld world;
  auto reader = std::make_unique<ListReader>();
  ListReader* r = reader.get();
  Terminal().AdoptReader(std::move(reader));
  std::string message;
  // The old PIN has an even length and the new one has 8 digits, so neither of the checks above
  // can be what refuses this call.
  EXPECT_EQ(-1, ChangePinData(std::string(110, '1'), "12345678", &message));
  EXPECT_TRUE(r->sent.empty());
}

TEST(ChangePinDataTest, CommandsAndRefusals) {
  struct Case {
    const char* oldPin;
    // The first status answers the PIN check and the second the change. A refused check returns
    // -1, while a refused change returns the card's status itself. In 0x63C2 the last digit is the
    // number of tries left, here 2.
    std::deque<int> answers;
    int result;
    const char* text;  // nullptr: success
  } cases[] = {
      {"", {0x63C3}, -1, u8"用户口令验证失败，还可以重试3次。"},
      {"a1B2", {0x9000, 0x63C2}, 0x63C2, u8"修改用户口令失败，还可以重试2次。"},
      {"1234", {0x63C2}, -1, u8"用户口令验证失败，还可以重试2次。"},
      {"1234", {0x6983}, -1, u8"用户口令已锁定，需要解锁。"},
      {"1234", {0x9000, 0x9000}, 0, nullptr},
  };
  for (const auto& c : cases) {
    CardWorld world;
    auto reader = std::make_unique<ListReader>();
    ListReader* r = reader.get();
    r->answers = c.answers;
    Terminal().AdoptReader(std::move(reader));
    std::string message;
    EXPECT_EQ(c.result, ChangePinData(c.oldPin, "5678", &message));
    if (c.text) {
      char hex[16];
      // The last listed status is the one that stopped the call, so it is the one expected in the
      // suffix.
      snprintf(hex, sizeof hex, "0x%x", c.answers.back());
      EXPECT_EQ(Utf8ToAnsi(c.text) + Suffix51(hex), message);
    }
    const std::string packed = PackPinPairs(c.oldPin);
    const Bytes oldPacked(packed.begin(), packed.end());
    // Header, length, then the packed old PIN: for "1234" this is 00 20 00 00 02 12 34.
    Bytes verify = {0x00, 0x20, 0x00, 0x00, static_cast<unsigned char>(oldPacked.size())};
    verify.insert(verify.end(), oldPacked.begin(), oldPacked.end());
    ASSERT_FALSE(r->sent.empty());
    EXPECT_EQ(verify, r->sent[0]);
    EXPECT_EQ(1, r->slots[0]);
    // A refused PIN check must end the call, so a second command exists only in the rows where the
    // first was accepted.
    if (r->sent.size() > 1) {
      // The data is the old PIN, one 0xFF as separator and the new PIN, hence the length of old
      // plus 3. For "1234" to "5678" the command is 80 5E 01 00 05 12 34 FF 56 78.
      Bytes change = {0x80, 0x5E, 0x01, 0x00, static_cast<unsigned char>(oldPacked.size() + 3)};
      change.insert(change.end(), oldPacked.begin(), oldPacked.end());
      change.push_back(0xFF);
      change.push_back(0x56);
      change.push_back(0x78);
      EXPECT_EQ(change, r->sent[1]);
    }
  }
  // Two characters make one byte, and hex letters are taken in either case.
  EXPECT_EQ(std::string("\xA1\xB2", 2), PackPinPairs("a1B2"));
}

TEST(RsaSignTest, SignatureVerifiesWithTheCardKey) {
  CardWorld world;
  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  // No person read runs here, so the test powers the card up itself before the signing environment
  // is prepared.
  simulator.Reset(1);
  std::string message;
  ASSERT_EQ(0, PrepareForSign(&message)) << message;
  const std::string data = "trade 0001 amount 12.50";
  std::string signature, serial;
  ASSERT_EQ(0, RsaSign(data, &signature, &serial, &message)) << message;
  // A 128-byte signature in Base64 needs 43 groups of three bytes, so 43 * 4 = 172 characters. The
  // last group holds only two bytes, which gives the single '=' at the end.
  ASSERT_EQ(172u, signature.size());
  EXPECT_EQ('=', signature.back());
  EXPECT_EQ(16u, serial.size());

  unsigned char raw[200];
  // EVP_DecodeBlock counts the padding as data and returns 129 here, not 128. That is why the
  // check asks for at least 128 and the verification below passes a length of exactly 128.
  const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(signature.data()),
                                static_cast<int>(signature.size()));
  ASSERT_GE(n, 128);
  // The card's public key from its modulus and the exponent 65537.
  const Bytes modulus = simulator.card().signingKey().Modulus();
  BIGNUM* nBn = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* eBn = BN_new();
  BN_set_word(eBn, 65537);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // The builder keeps a reference to the number until OSSL_PARAM_BLD_to_param copies it, so both
  // BIGNUMs must live until after that call.
  OSSL_PARAM_BLD_push_BN(bld, "n", nBn);
  OSSL_PARAM_BLD_push_BN(bld, "e", eBn);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  ASSERT_EQ(1, EVP_PKEY_fromdata_init(make));
  ASSERT_EQ(1, EVP_PKEY_fromdata(make, &key, EVP_PKEY_PUBLIC_KEY, params));
  EVP_PKEY_CTX_free(make);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(nBn);
  BN_free(eBn);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  ASSERT_EQ(1, EVP_PKEY_verify_init(ctx));
  // No signature digest is set on the context, so the padded block must hold the bare 20-byte
  // SHA-1 value, without a DigestInfo around it. Setting a digest here would make the check expect
  // another format.
  ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
  unsigned char digest[20];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  EXPECT_EQ(1, EVP_PKEY_verify(ctx, raw, 128, digest, 20));
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
}

TEST(RsaSignTest, NoReaderAndSignerFailures) {
  CardWorld world;
  // The preset values show that a failed call writes neither a signature nor a serial number.
  std::string signature = "keep", serial = "keep", message;
  EXPECT_EQ(-1, RsaSign("x", &signature, &serial, &message));
  EXPECT_EQ("keep", signature);
  EXPECT_EQ(0u, message.find(Utf8ToAnsi(u8"读卡器未成功初始化！")));

  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  simulator.Reset(1);
  // Makes the card in slot 1 refuse instruction 0x36, the signing command, while the rest of the
  // card goes on working.
  simulator.ForceStatus(1, 0x36, 0x6982);
  message.clear();
  // The card's status is returned as it is and appears twice in the message, in the text and in
  // the suffix.
  EXPECT_EQ(0x6982, RsaSign("x", &signature, &serial, &message));
  EXPECT_EQ(Utf8ToAnsi(u8"签名私钥签名卡片命令错误:0x6982---(错误函数号：8 错误号：0x6982)"), message);
  EXPECT_EQ("keep", signature);
}

TEST(DeviceStateTest, PowerOffPrepareAndTrace) {
  CardWorld world;
  // The text already there must survive: the description is appended, and the call returns 0 even
  // without a reader.
  std::string message = "before:";
  EXPECT_EQ(0, GetApduErrDesc(&message));
  EXPECT_EQ(0u, message.find("before:" + Utf8ToAnsi(u8"读卡器未成功初始化！")));
  message.clear();
  EXPECT_EQ(-1, UserCardPowerOff(&message));
  EXPECT_EQ(Utf8ToAnsi(u8"读卡器未成功初始化！---(错误函数号：45 错误号：0xffffffff)"), message);

  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  simulator.Reset(1);
  simulator.ForceStatus(1, 0xB2, 0x6A82);
  message.clear();
  // Here the refusal becomes -1 and the card's status is seen only in the suffix, unlike RsaSign,
  // which returns the status.
  EXPECT_EQ(-1, PrepareForSign(&message));
  EXPECT_EQ(Utf8ToAnsi(u8"准备签名错误！---(错误函数号：42 错误号：0x6a82)"), message);
  // The forced refusal would otherwise stay in place for the calls that follow.
  simulator.ClearForcedStatus();
  EXPECT_EQ(0, UserCardPowerOff(&message));
  EXPECT_EQ(0, CardInser(1, &message));
}

// The medical application's authentication with the trade keys and the card
// factor the person read left; a refusal is the export's own message.
TEST(MedicareAuthTest, AuthenticatesWithTheTradeKeysOrSaysThereIsNoRight) {
  struct Row {
    const char* name;
    // Run after the medical application is open; null leaves the card and the Terminal as they
    // are.
    std::function<void(sim::CardSimulator&)> setUp;
    int result;
    const char* message;  // UTF-8
  };
  const std::vector<Row> rows = {
      {"the card takes the keys", nullptr, 0, ""},
      {"the card refuses them",
       [](sim::CardSimulator& s) { s.ForceStatus(1, 0x82, 0x6300, 1); }, -1,
       u8"无权限操作数据！---(错误函数号：5 错误号：0x6300)"},
      {"another card's factor",
       [](sim::CardSimulator&) { memset(Terminal().cardFactor, 0x5A, 8); }, -1,
       u8"无权限操作数据！---(错误函数号：5 错误号：0x6300)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CardWorld world;
    sim::UserCardImage card = sim::StandardUserCard();
    card.pinRequired = false;
    sim::CardSimulator simulator(card);
    world.Attach(simulator, 2, 0);
    // A fatal assertion inside the helper ends only the helper, so the macro is needed to stop
    // this test as well.
    ASSERT_NO_FATAL_FAILURE(OpenMedicalApplication());
    // Changes made earlier would act on the opening steps; at this point they meet only
    // GetMedicareAuth.
    if (row.setUp) row.setUp(simulator);
    simulator.ClearRecording();
    std::string message;
    EXPECT_EQ(row.result, GetMedicareAuth(&message));
    EXPECT_EQ(Utf8ToAnsi(row.message), message);
    // The trace is the same in all three rows: a wrong factor is noticed by the card when it
    // checks the answer, not by the code before sending.
    EXPECT_EQ(golden::MedicareAuth(), golden::Headers(simulator));
    // The card notes which key was authenticated: 0x86 after success and 0 after either refusal.
    EXPECT_EQ(row.result == 0 ? 0x86 : 0, simulator.card().authKey());
  }
  CardWorld world;  // no reader
  std::string message;
  EXPECT_EQ(-1, GetMedicareAuth(&message));
  EXPECT_EQ(0u, message.find(Utf8ToAnsi(u8"读卡器未成功初始化！"))) << message;
  const std::string suffix = Utf8ToAnsi(u8"---(错误函数号：5 错误号：0xffffffff)");
  ASSERT_GE(message.size(), suffix.size());
  // Only the start and the end of the message are pinned, because the text between them is the
  // description of the last error.
  EXPECT_EQ(suffix, message.substr(message.size() - suffix.size()));
}

// A PIN that stands in no fixture (terminal number, card records).
constexpr char kSecretPin[] = "908172";

TEST(PinSecrecyTest, NoPinInAnyFileWritten) {
  // Every log (the signing library's day log too) lands under the world.
  CardWorld world;
  // Both variables point into the world's folder, so the transcript of the dialog is covered by
  // the search below too.
  platform::testing::ScopedEnv script("TUVAK_DIALOG_SCRIPT", world.dir() + "/dialog.txt");
  platform::testing::ScopedEnv transcript("TUVAK_DIALOG_TRANSCRIPT", world.dir() + "/shown.txt");
  std::ofstream(world.dir() + "/dialog.txt") << "keys 9 0 8 1 7 2 ok\n";
  // Switch every log on: they are written only when they exist.
  for (const char* name : {"/loginfo.dat", "/systeminfo.dat"}) std::ofstream(world.dataFolder() + name);

  sim::UserCardImage card = sim::StandardUserCard();
  // The same six digits as kSecretPin, packed two to a byte as the card stores them.
  card.pin = {0x90, 0x81, 0x72};
  sim::CardSimulator simulator(card);
  // Mode 1 with a card that requires a PIN sends the read through the dialog, so the typed digits
  // pass through that code as well.
  world.Attach(simulator, 1, 0);
  CardPersonInfo person;
  person.referencedate = 45658;
  std::string message;
  ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << message;
  // From here on the card's PIN is 5038, so the repeated call exercises the refusal path, where an
  // error log would be written.
  EXPECT_EQ(0, ChangePinData(kSecretPin, "5038", &message)) << message;
  EXPECT_EQ(-1, ChangePinData(kSecretPin, "5038", &message));  // the old PIN is now wrong
  EXPECT_EQ(0, UnLockPin(&message)) << message;
  message.clear();
  GetApduErrDesc(&message);

  // The old PIN is searched for both as typed text and as packed bytes, since a dump of the raw
  // command would show only the second form.
  for (const std::string& needle :
       {std::string(kSecretPin), std::string("\x90\x81\x72", 3), std::string("5038")}) {
    EXPECT_TRUE(FilesHolding(world.dir(), needle).empty()) << needle;
  }
  EXPECT_EQ(std::string::npos, message.find(kSecretPin));
}

TEST(VerifyPinTest, NoReaderAndCancelledDialog) {
  CardWorld world;
  std::string message;
  EXPECT_EQ(-1, VerifyPin(&message));
  EXPECT_EQ(Utf8ToAnsi(u8"读卡器未打开---(错误函数号：31 错误号：0xffffffff)"), message);

  platform::testing::ScopedEnv script("TUVAK_DIALOG_SCRIPT", world.dir() + "/dialog.txt");
  std::ofstream(world.dir() + "/dialog.txt") << "keys esc\n";
  sim::CardSimulator simulator;
  world.Attach(simulator, 1, 0);
  simulator.Reset(1);
  message.clear();
  // Cancelling has its own result, -21, which the suffix shows as 0xffffffeb.
  EXPECT_EQ(-21, VerifyPin(&message));
  EXPECT_EQ(Utf8ToAnsi(u8"用户取消口令输入操作！---(错误函数号：31 错误号：0xffffffeb)"), message);
}

}  // namespace
}  // namespace chip::testing
