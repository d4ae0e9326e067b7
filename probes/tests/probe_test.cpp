/*
 * Checks the selection rules of the reader and keypad probes, the sysfs listing, and finally the
 * built libraries through their exports. The rule tests pass in device lists and their own PC/SC
 * answer, so they need neither hardware nor a running service. The sysfs tests create directories
 * in a temporary world, and the last one points the libraries at it through the environment.
 */
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "probes/hid_devices.h"
#include "probes/provider_tables.h"
#include "probes/tuvak_reader_probe.h"

namespace probe {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with HID interfaces of the given ids.
void AddHid(const fs::path& root, unsigned vendor, unsigned product, int instance) {
  char name[64];
  // At least four instance digits are written: 1 becomes 0001, while 0x1000F keeps its five.
  snprintf(name, sizeof name, "0003:%04X:%04X.%04X", vendor, product, instance);
  fs::create_directories(root / "bus/hid/devices" / name);
}

// Set by PcscYes, so a test can tell whether the PC/SC check was called; it has to be cleared
// first.
bool g_pcscAsked = false;
bool PcscYes() {
  g_pcscAsked = true;
  return true;
}
bool PcscNo() { return false; }

std::string Reader(const std::vector<UsbId>& present, bool (*pcsc)() = &PcscNo, int* result = nullptr) {
  char buf[10];
  memset(buf, '#', sizeof buf);
  const int r = ReaderProviderName(buf, present, pcsc);
  if (result) *result = r;
  // On failure the first four raw bytes come back, so "####" shows that the buffer was not
  // touched.
  return r == 0 ? std::string(buf) : std::string(buf, 4);
}

TEST(ReaderProbeTest, FirstRowOfTheTableWins) {
  struct Case {
    std::vector<UsbId> present;
    const char* code;
  } cases[] = {
      {{{0x04B4, 0xA112}, {0x10C4, 0x82CD}}, "MW"},  // MW and YC attached: MW's row comes first
      {{{0x04B4, 0xA113}}, "EP"},
      {{{0x0471, 0xA112}}, "T10"},
      {{{0x23A4, 0x0222}}, "MT2"},
      {{{0x0483, 0x0320}, {0x072F, 0x90D5}}, "HD"},
  };
  // In the cases with two devices the later table row is listed first, so the expected code can
  // only come from table order.
  for (const Case& c : cases) EXPECT_EQ(c.code, Reader(c.present)) << c.code;
}

TEST(ReaderProbeTest, NoReaderLeavesTheBufferAndAPadIsNoReader) {
  int r = 0;
  // Both ids stand in the keypad table only; the HD pad has other ids than the HD reader.
  EXPECT_EQ("####", Reader({{0x0734, 0x90DA}, {0x0471, 0xB001}}, &PcscNo, &r));  // PIN pads
  EXPECT_EQ(-1, r);
}

TEST(ReaderProbeTest, WritesOnlyTheCodeAndItsZero) {
  char buf[10];
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(0, ReaderProviderName(buf, {{0x10C4, 0x82CD}}, &PcscNo));
  // memcmp goes on past the zero, so it also sees that the byte after it is unchanged.
  EXPECT_EQ(0, memcmp("MW\0#", buf, 4));
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(0, ReaderProviderName(buf, {{0x0471, 0xA112}}, &PcscNo));
  EXPECT_EQ(0, memcmp("T10\0#", buf, 5));
}

TEST(ReaderProbeTest, PcscOnlyWithoutAMakersReader) {
  g_pcscAsked = false;
  EXPECT_EQ("MW", Reader({{0x10C4, 0x82CD}}, &PcscYes));
  // A match in the table returns before the PC/SC check is reached.
  EXPECT_FALSE(g_pcscAsked);
  EXPECT_EQ(kPcscProviderCode, Reader({}, &PcscYes));
  // Within the four bytes that every answer keeps to.
  char buf[10];
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(0, ReaderProviderName(buf, {}, &PcscYes));
  // Without a zero in the first four bytes strnlen gives 4, and buf[4] is still '#', so the check
  // fails.
  EXPECT_EQ('\0', buf[strnlen(buf, 4)]);
  EXPECT_EQ(std::string(6, '#'), std::string(buf + 4, 6));
  int r = 0;
  Reader({}, &PcscNo, &r);
  EXPECT_EQ(-1, r);
}

TEST(KeypadProbeTest, AlwaysZero) {
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(0, KeypadProviderName(buf, {{0x10C4, 0x82CD}}));
  EXPECT_EQ('#', buf[0]);
  // Both pads are present with HD listed first, yet DC wins as the first row of the keypad table.
  EXPECT_EQ(0, KeypadProviderName(buf, {{0x0734, 0x90DA}, {0x0471, 0xB001}}));
  EXPECT_STREQ("DC", buf);
}

TEST(SysfsTest, ListsHidInterfaces) {
  platform::testing::TempWorld world;
  AddHid(world.dir(), 0x10C4, 0x82CD, 1);
  AddHid(world.dir(), 0x072F, 0x90D5, 0x1A);
  // The kernel's instance numbers grow past four digits on a machine that has
  // seen many devices come and go.
  AddHid(world.dir(), 0x04B4, 0xA112, 0x1000F);
  // Neither of these two entries has the full name pattern, so only three of the five are listed.
  fs::create_directories(world.dir() / "bus/hid/devices/not-a-device");
  fs::create_directories(world.dir() / "bus/hid/devices/0003:10C4:82CD.0001x");
  const auto ids = ListHidDevices(world.dir().string());
  ASSERT_EQ(3u, ids.size());
  EXPECT_TRUE(FindHidDevice(ids, 0x072F, 0x90D5));
  EXPECT_TRUE(FindHidDevice(ids, 0x04B4, 0xA112));
  // Vendor and product must match on one device; here both numbers are present, but on different
  // ones.
  EXPECT_FALSE(FindHidDevice(ids, 0x072F, 0x82CD));
  EXPECT_TRUE(ListHidDevices((world.dir() / "none").string()).empty());
}

// Both libraries answer under the same export name, from the sysfs root.
TEST(ProbeLibrariesTest, ExportsReadTheConfiguredSysfs) {
  platform::testing::TempWorld world;
  AddHid(world.dir(), 0x04B4, 0xA113, 3);
  AddHid(world.dir(), 0x0734, 0x90DA, 4);
  // The exports look the variable up on each call, so setting it before the calls is enough.
  platform::testing::ScopedEnv root("TUVAK_SYSFS_ROOT", world.dir().string());
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  struct Case {
    const char* library;
    const char* code;
  } cases[] = {{"libTuvakReaderProbe.so", "EP"}, {"libTuvakKeypadProbe.so", "HD"}};
  for (const Case& c : cases) {
    // Both libraries export the same name, so each is opened locally and asked through its own
    // handle.
    void* h = dlopen((bin / c.library).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto probe = reinterpret_cast<int (*)(char*)>(dlsym(h, "AutoGetProviderName"));
    ASSERT_NE(nullptr, probe);
    char buf[10] = {};
    EXPECT_EQ(0, probe(buf));
    EXPECT_STREQ(c.code, buf);
    // The internal ReaderProviderName must not be visible under its C++ name.
    EXPECT_EQ(nullptr, dlsym(h, "_ZN5probe18ReaderProviderNameEPcRKSt6vectorINS_5UsbIdESaIS2_EEPFbvE"));
    dlclose(h);
  }
}

}  // namespace
}  // namespace probe
