/*
 * Exercises the signing library's sign, verify-PIN and change-PIN calls against a simulated card,
 * comparing return codes, messages and command bytes. A command goes from the library through
 * Exchange to the FakeCard behind the global pointer, which records it before its answer function
 * chooses the response and status. The fixture sets that pointer in SetUp, so a derived SetUp has
 * to call the base one first. Signing tests answer with a key generated for the run; PIN tests
 * feed the dialogs from a script file and read what was shown from a transcript.
 */
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "signing/tuvak_signer.h"

using platform::Utf8ToAnsi;

namespace {
using Bytes = std::vector<unsigned char>;

// The card behind the callback: answers from a function and keeps the commands.
struct FakeCard {
  std::function<int(const Bytes&, Bytes&)> answer;
  std::vector<Bytes> sent;
};
// The callback has no context parameter, so Exchange finds the current test's card through this
// global.
FakeCard* card = nullptr;

int Exchange(const unsigned char* command, int length, unsigned char* response, int* n) {
  Bytes c(command, command + length);
  card->sent.push_back(c);
  Bytes out;
  const int r = card->answer(c, out);
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (!out.empty()) memcpy(response, out.data(), out.size());
  *n = static_cast<int>(out.size());
  return r;
}

// A card with a real RSA key; `corrupt` flips a bit of every signature.
struct RsaCard {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  bool corrupt = false;
  Bytes serialResponse = {0x09, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ~RsaCard() { EVP_PKEY_free(key); }
  int operator()(const Bytes& c, Bytes& out) {
    if (c[1] == 0x36) {
      // No digest type is set on the context, so the 20 bytes after the five-byte header are
      // padded and signed as they are, without a DigestInfo around them.
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
      EVP_PKEY_sign_init(ctx);
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
      // Capacity going in, real size coming out: a 1024-bit key leaves 128, and the second resize
      // trims the response to that.
      size_t len = 256;
      out.resize(len);
      EVP_PKEY_sign(ctx, out.data(), &len, c.data() + 5, 20);
      out.resize(len);
      EVP_PKEY_CTX_free(ctx);
      if (corrupt) out[100] ^= 1;
      return 0x9000;
    }
    if (c[1] == 0x48) {
      // Must start null: OpenSSL then allocates the number, and this code has to free it.
      BIGNUM* n = nullptr;
      EVP_PKEY_get_bn_param(key, "n", &n);
      out.resize(128);
      BN_bn2binpad(n, out.data(), 128);
      BN_free(n);
      return 0x9000;
    }
    if (c[1] == 0xB0) {
      out = serialResponse;
      return 0x9000;
    }
    return 0x6D00;
  }
};

class SignerTest : public ::testing::Test {
 protected:
  void SetUp() override { card = &fake; }
  void TearDown() override { card = nullptr; }
  // sigLength carries the buffer's capacity into the call and the signature's length out of it, so
  // it is set afresh each time.
  int Sign(const std::string& data, int capacity, char* serial) {
    sigLength = capacity;
    return TuvakSignerSign(&Exchange, reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()), signature, &sigLength, serial, msg);
  }
  FakeCard fake;
  unsigned char signature[300] = {};
  int sigLength = 0;
  char msg[200] = {};
};

TEST_F(SignerTest, SignsAndReadsTheSerial) {
  RsaCard rsa;
  // Passed by reference because RsaCard frees its key on destruction, so a copy would free it
  // twice; it also lets the later change to serialResponse reach the card.
  fake.answer = std::ref(rsa);
  // The field is 16 digits and a terminator; the eight bytes beyond keep their X unless the call
  // writes past index 16.
  char serial[17 + 8];
  memset(serial, 'X', sizeof serial);
  ASSERT_EQ(0, Sign("abc", 200, serial)) << msg;
  EXPECT_EQ(128, sigLength);
  EXPECT_STREQ("1122334455667788", serial);
  EXPECT_EQ(Utf8ToAnsi(u8"签名成功"), msg);
  unsigned char digest[20];
  SHA1(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
  Bytes expected = {0x80, 0x36, 0x94, 0x01, 0x14};
  expected.reserve(26);
  expected.insert(expected.end(), digest, digest + 20);
  expected.push_back(0x80);
  EXPECT_EQ(expected, fake.sent[0]);

  // A serial longer than the field never runs past it.
  rsa.serialResponse = {0x10};
  // Sixteen bytes would make 32 hex digits, twice what the field holds.
  for (int i = 0; i < 16; ++i) rsa.serialResponse.push_back(static_cast<unsigned char>(0x10 + i));
  memset(serial, 'X', sizeof serial);
  ASSERT_EQ(0, Sign("abc", 200, serial));
  EXPECT_EQ(16u, strlen(serial));
  EXPECT_EQ('X', serial[17]);
}

TEST_F(SignerTest, CorruptSignaturesAreTriedThreeTimes) {
  RsaCard rsa;
  rsa.corrupt = true;
  fake.answer = std::ref(rsa);
  char serial[17];
  EXPECT_EQ(7, Sign("abc", 200, serial));
  int signs = 0;
  for (const auto& c : fake.sent) signs += c[1] == 0x36;
  EXPECT_EQ(3, signs);
  EXPECT_EQ(Utf8ToAnsi(u8"签名私钥签名结果异常,需要重新换卡:0x0007"), msg);
}

TEST_F(SignerTest, ArgumentChecksAndCardRefusals) {
  fake.answer = [](const Bytes&, Bytes&) { return 0x9000; };
  char serial[17];
  // One byte less than the 128-byte signature needs; like the empty data below, it is refused
  // before a command goes out.
  EXPECT_EQ(6, Sign("abc", 127, serial));
  EXPECT_EQ(5, Sign("", 200, serial));
  EXPECT_TRUE(fake.sent.empty());
  fake.answer = [](const Bytes&, Bytes&) { return 0; };
  EXPECT_EQ(2, Sign("abc", 200, serial));
  EXPECT_EQ(Utf8ToAnsi(u8"签名私钥签名卡片命令错误:0x0002"), msg);
  // A negative callback result comes back unchanged, while the message prints it as unsigned
  // 32-bit hex: -8 becomes 0xfffffff8.
  fake.answer = [](const Bytes&, Bytes&) { return -8; };
  EXPECT_EQ(-8, Sign("abc", 200, serial));
  EXPECT_EQ(Utf8ToAnsi(u8"签名私钥签名卡片命令错误:0xfffffff8"), msg);
  EXPECT_EQ(-1, TuvakSignerVerifyPin(nullptr, msg));
  EXPECT_EQ(Utf8ToAnsi(u8"读卡器未打开"), msg);
}

// PIN entry: the dialog layer's script and transcript.
class PinTest : public SignerTest {
 protected:
  void SetUp() override {
    SignerTest::SetUp();
    script = world.dir() / "script.txt";
    shown = world.dir() / "shown.txt";
    scriptEnv = std::make_unique<platform::testing::ScopedEnv>("TUVAK_DIALOG_SCRIPT", script.string());
    shownEnv = std::make_unique<platform::testing::ScopedEnv>("TUVAK_DIALOG_TRANSCRIPT", shown.string());
  }
  // Replaces the whole script; the temporary stream closes at the end of the statement, so the
  // text is on disk before the next call. Each line answers one dialog.
  void Script(const std::string& lines) { std::ofstream(script) << lines; }
  std::string Shown() {
    std::ifstream in(shown);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A card whose PIN is `pin` with `tries` left.
  void Card(const Bytes& pin, int tries) {
    // The lambda is mutable, so its own copy of tries counts down across commands: from 3, a wrong
    // PIN answers 0x63C2. verified lives in the fixture instead, where a test can preset or reset
    // it.
    fake.answer = [this, pin, tries](const Bytes& c, Bytes&) mutable {
      if (c[1] != 0x20) return 0x6D00;
      if (c.size() == 5) return verified ? 0x9000 : 0x63C0 | tries;
      if (Bytes(c.begin() + 5, c.end()) == pin) {
        verified = true;
        return 0x9000;
      }
      --tries;
      return 0x63C0 | tries;
    };
  }
  // Declared before the environment overrides, so it is destroyed after them.
  platform::testing::TempWorld world;
  std::filesystem::path script, shown;
  std::unique_ptr<platform::testing::ScopedEnv> scriptEnv, shownEnv;
  bool verified = false;
};

TEST_F(PinTest, NoDialogWhenTheCardNeedsNoPin) {
  verified = true;
  Card({0x12, 0x34}, 3);
  EXPECT_EQ(0, TuvakSignerVerifyPin(&Exchange, msg));
  EXPECT_EQ(1u, fake.sent.size());
  EXPECT_EQ("", Shown());
}

TEST_F(PinTest, PromptsUntilTheCardAccepts) {
  Card({0x90, 0x81, 0x72, 0x5F}, 3);
  // 123 is too short and is not sent, so it costs no try; 1111 is refused and takes the count from
  // 3 to 2, the number in the third prompt.
  Script("keys 123 ok\nkeys 1111 ok\nkeys 9081725 ok\n");
  EXPECT_EQ(0, TuvakSignerVerifyPin(&Exchange, msg)) << msg;
  const std::string shown = Shown();
  for (const char* prompt :
       {u8"请输入长度为4-16的卡口令", u8"口令长度错误，请重新输入（长度为4-16）",
        u8"口令验证错误，还有2次验证机会。请重新输入（长度为4-16）"})
    EXPECT_NE(std::string::npos, shown.find(prompt)) << prompt << "\n" << shown;
  // The transcript must not reveal the PIN that was typed.
  EXPECT_EQ(std::string::npos, shown.find("9081725"));
  // status, 1111, the seven digits packed into four bytes ending in F
  ASSERT_EQ(3u, fake.sent.size());
  EXPECT_EQ(Bytes({0x00, 0x20, 0x00, 0x00, 0x04, 0x90, 0x81, 0x72, 0x5F}), fake.sent[2]);
}

TEST_F(PinTest, CancelledDialog) {
  Card({0x12, 0x34}, 3);
  Script("keys esc\n");
  EXPECT_EQ(-21, TuvakSignerVerifyPin(&Exchange, msg));
  EXPECT_EQ(Utf8ToAnsi(u8"用户取消口令输入操作！"), msg);
}

TEST_F(PinTest, DefaultCardPinIsTriedOnlyWhileItCannotLockTheCard) {
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Signer", "DefaultCardPin",
                reg::Value::String("4321"));
  Card({0x43, 0x21}, 3);
  EXPECT_EQ(0, TuvakSignerVerifyPin(&Exchange, msg));
  // The status query and one verify with the configured PIN, with no script needed.
  EXPECT_EQ(2u, fake.sent.size());

  fake.sent.clear();
  // The first half left the card verified, which would end the call at the status query.
  verified = false;
  Card({0x43, 0x21}, 1);
  Script("keys esc\n");
  EXPECT_EQ(-21, TuvakSignerVerifyPin(&Exchange, msg));
  EXPECT_EQ(1u, fake.sent.size());  // only the status query
}

TEST_F(PinTest, ChangePinAsksAgainWhenTheNewPinsDiffer) {
  fake.answer = [](const Bytes& c, Bytes&) { return c[1] == 0x5E ? 0x9000 : 0x6D00; };
  // The first line's new PINs differ, so nothing is sent and the second line answers the repeated
  // dialog.
  Script("keys 1234 ok 5678 ok 5679 ok\nkeys 1234 ok 5678 ok 5678 ok\n");
  EXPECT_EQ(0, TuvakSignerChangePin(&Exchange, msg)) << msg;
  EXPECT_NE(std::string::npos, Shown().find(u8"两次新口令输入不一致，请重新输入（长度4-16）"));
  ASSERT_EQ(1u, fake.sent.size());
  // Five data bytes: old PIN 12 34, an FF between, new PIN 56 78.
  EXPECT_EQ(Bytes({0x80, 0x5E, 0x01, 0x00, 0x05, 0x12, 0x34, 0xFF, 0x56, 0x78}), fake.sent[0]);
}

}  // namespace
