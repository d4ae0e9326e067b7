// TuvakTouchKeys through its export, with scripted key presses.
#include <cwchar>

#include "pin/tests/keypad_world.h"

namespace pin::testing {
namespace {

using TouchFn = int (*)(wchar_t*);

TEST(TouchKeys, ScriptedKeyPresses) {
  struct Case {
    const char* keys;  // the script line, "" for none
    int result;
    const wchar_t* digits;
  } cases[] = {
      {"keys 1111111 ok", 0, L"111111"},
      {"keys ok", 0, L""},
      {"keys del ok", 0, L""},
      {"keys 123 del 4 ok", 0, L"124"},
      {"keys 864209 esc", -1, L"untouched"},
      // The keypad went away or could not be shown: no decline of the holder's.
      {"keys 12", -2, L"untouched"},
      {"keys fail", -2, L"untouched"},
      {"", -2, L"untouched"},
  };
  PadWorld world;
  Loaded lib(BinDir() / "libTuvakTouchKeys.so");
  // Bound by its C++ name, as the settlement engine does.
  auto touch = lib.Get<TouchFn>("_Z16fnTuvakTouchKeysPw");
  ASSERT_NE(touch, nullptr);
  for (const auto& c : cases) {
    world.Dialogs(std::string(c.keys) + "\n");
    wchar_t digits[16];
    std::wcscpy(digits, L"untouched");
    EXPECT_EQ(touch(digits), c.result) << c.keys;
    EXPECT_STREQ(digits, c.digits) << c.keys;
  }
  EXPECT_NE(world.Transcript().find("shown=***\n"), std::string::npos) << world.Transcript();
  EXPECT_FALSE(world.WorldHolds("864209"));
}

}  // namespace
}  // namespace pin::testing
