// TuvakB64 as a host program uses it: loaded by name, the two exports.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Loads the library anew for each test and resolves both exports by name. Enc and Dec call them
// with buffers larger than needed, filled with a marker byte that shows a write past the reported
// length.
class B64Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library is expected beside the test binary, whatever the working directory is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    handle = dlopen((bin / "libTuvakB64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    encode = reinterpret_cast<Encode>(dlsym(handle, "base64_encode"));
    decode = reinterpret_cast<Decode>(dlsym(handle, "base64_decode"));
    ASSERT_NE(nullptr, encode);
    ASSERT_NE(nullptr, decode);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when handle may still be null.
    if (handle) dlclose(handle);
  }
  std::string Enc(const std::string& bytes, int* length = nullptr) {
    // Four characters per whole three bytes, up to four for the rest, one zero and eight spare.
    // "Many" gets 17 places, and the reported length is 9, so place 9 must still hold the marker.
    std::vector<char> out(bytes.size() / 3 * 4 + 5 + 8, '#');
    int n = -1;
    EXPECT_EQ(0, encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()), out.data(), &n));
    if (length) *length = n;
    EXPECT_EQ('#', out[static_cast<size_t>(n)]);  // nothing after the zero
    return out.data();
  }
  std::string Dec(const std::string& text) {
    // The spare bytes keep out[n] inside the buffer even for an empty text.
    std::vector<unsigned char> out(text.size() + 8, 0xEE);
    int n = -1;
    EXPECT_EQ(0, decode(text.c_str(), out.data(), &n));
    EXPECT_EQ(0xEE, out[static_cast<size_t>(n)]);
    return std::string(out.begin(), out.begin() + n);
  }

  using Encode = int (*)(const unsigned char*, uint32_t, char*, int*);
  using Decode = int (*)(const char*, unsigned char*, int*);
  void* handle = nullptr;
  Encode encode = nullptr;
  Decode decode = nullptr;
};

TEST_F(B64Test, EncodeLengthsAndPadding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="}};
  for (const Case& c : cases) {
    int n = 0;
    EXPECT_EQ(c.text, Enc(c.bytes, &n));
    // The reported length counts the terminating zero: "TQ==" reports 5.
    EXPECT_EQ(static_cast<int>(c.text.size()) + 1, n);
  }
}

TEST_F(B64Test, DecodeGroupsOfFour) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"", ""},     {"T", ""},          {"TWE", ""},          {"TWFuTW", "Man"},
      {"TQ==TWFu", "M"},  // stops after the first padded group
      {"TWE=", "Ma"},
  };
  // Incomplete groups are dropped: "TWFuTW" yields only "Man".
  for (const Case& c : cases) EXPECT_EQ(c.bytes, Dec(c.text)) << c.text;
}

// A text too short to hold a group decodes to nothing: no buffer is needed.
TEST_F(B64Test, ShortTextsNeedNoOutputBuffer) {
  for (const char* text : {"", "T", "TW", "TWE"}) {
    int n = -1;
    EXPECT_EQ(0, decode(text, nullptr, &n)) << text;
    EXPECT_EQ(0, n) << text;
  }
  int n = -1;
  // One whole group produces bytes, so here the missing buffer is an error.
  EXPECT_EQ(-1, decode("TWFu", nullptr, &n));
}

TEST_F(B64Test, RoundTripForEveryLength) {
  std::string bytes;
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(bytes, Dec(Enc(bytes))) << i;
    // The values pass 127 from the fifth byte on and later wrap, so the trip covers binary data at
    // each remainder of three.
    bytes += static_cast<char>(i * 37 + 11);
  }
}

}  // namespace
