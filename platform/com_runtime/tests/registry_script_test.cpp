/*
 * Registers and unregisters one script in a TempWorld and looks at the result through
 * platform::registry. The script mixes the three removal kinds, and foreign keys planted before or
 * after registration show what survives. Script() builds the tree anew for each call, so
 * registration and removal work from equal trees.
 */
#include "platform/com_runtime/registry_script.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace {
using platform::com::ScriptKey;
namespace reg = platform::registry;
constexpr auto kHkcr = reg::Hive::ClassesRoot;

// Gives X.Thing as a normal key whose subkey names the class, and CLSID as a kept key with the
// ForceRemove class under it.
std::vector<ScriptKey> Script() {
  ScriptKey cls{"{CLS}", ScriptKey::Removal::ForceRemove, "Thing", {{"AppID", "{APP}"}}, {}};
  cls.keys.push_back({"Programmable", ScriptKey::Removal::Normal, std::nullopt, {}, {}});
  cls.keys.push_back({"InprocServer32", ScriptKey::Removal::Normal, "/lib/x.so", {{"ThreadingModel", "Apartment"}}, {}});
  ScriptKey shared{"CLSID", ScriptKey::Removal::NoRemove, std::nullopt, {}, {cls}};
  ScriptKey progId{"X.Thing", ScriptKey::Removal::Normal, "Thing", {}, {{"CLSID", ScriptKey::Removal::Normal, "{CLS}", {}, {}}}};
  return {progId, shared};
}

TEST(RegistryScript, WritesAndRemovesOnlyItsOwnKeys) {
  platform::testing::TempWorld world;
  // Someone else's class under the shared key, and a stale entry of ours.
  ASSERT_TRUE(reg::SetValue(kHkcr, "CLSID\\{OTHER}", "", reg::Value::String("Other")));
  ASSERT_TRUE(reg::SetValue(kHkcr, "CLSID\\{CLS}\\Stale", "", reg::Value::String("old")));
  ASSERT_TRUE(platform::com::RegisterScript(Script()));
  EXPECT_FALSE(reg::KeyExists(kHkcr, "CLSID\\{CLS}\\Stale"));  // ForceRemove rewrote the key
  EXPECT_TRUE(reg::KeyExists(kHkcr, "CLSID\\{CLS}\\Programmable"));
  // Written as CLSID\{CLS} and read in lower case: key lookup ignores case.
  EXPECT_EQ(reg::GetValue(kHkcr, "clsid\\{cls}\\InprocServer32", "ThreadingModel")->Text(), "Apartment");
  EXPECT_EQ(reg::GetValue(kHkcr, "CLSID\\{CLS}", "AppID")->Text(), "{APP}");
  EXPECT_EQ(reg::GetValue(kHkcr, "X.Thing\\CLSID", "")->Text(), "{CLS}");

  ASSERT_TRUE(platform::com::UnregisterScript(Script()));
  EXPECT_FALSE(reg::KeyExists(kHkcr, "CLSID\\{CLS}"));
  EXPECT_FALSE(reg::KeyExists(kHkcr, "X.Thing"));
  EXPECT_TRUE(reg::KeyExists(kHkcr, "CLSID"));
  EXPECT_TRUE(reg::KeyExists(kHkcr, "CLSID\\{OTHER}"));
  // No key handle may stay open after the two changes.
  EXPECT_EQ(reg::OpenKeyCount(), 0);
}

TEST(RegistryScript, NormalKeyWithForeignContentIsKept) {
  platform::testing::TempWorld world;
  ASSERT_TRUE(platform::com::RegisterScript(Script()));
  ASSERT_TRUE(reg::SetValue(kHkcr, "X.Thing\\Extra", "", reg::Value::String("kept")));
  ASSERT_TRUE(platform::com::UnregisterScript(Script()));
  EXPECT_FALSE(reg::KeyExists(kHkcr, "X.Thing\\CLSID"));
  EXPECT_TRUE(reg::KeyExists(kHkcr, "X.Thing\\Extra"));
  // The key stays for the sake of Extra, yet loses the default text that the script gave it.
  EXPECT_FALSE(reg::GetValue(kHkcr, "X.Thing", ""));
}

}  // namespace
