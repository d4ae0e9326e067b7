// A registration's changes of HKEY_CLASSES_ROOT taken back: the store as it
// was, keys too.
#include "update/registry_changes.h"

#include <gtest/gtest.h>

#include "platform/com_runtime/registry_script.h"
#include "platform/testing/scoped_env.h"

namespace update {
namespace {

namespace reg = platform::registry;
using platform::com::ScriptKey;

std::string Text(const std::string& key) {
  const auto value = reg::GetValue(reg::Hive::ClassesRoot, key, "");
  return value ? value->Text() : "(none)";
}

// A ForceRemove registration deletes its key with everything in it, empty
// keys too, before it writes the key anew; the undo makes each of them
// again, as it was.
TEST(RegistryChanges, TheUndoBringsBackTheEmptyKeysAForceRemoveRegistrationRemoved) {
  platform::testing::TempWorld world;
  reg::SetValue(reg::Hive::ClassesRoot, "TuvakTest.Thing\\CLSID", "", reg::Value::String("old"));
  ASSERT_TRUE(reg::Change([](reg::Edit& edit) {
    edit.CreateKey(reg::Hive::ClassesRoot, "TuvakTest.Thing\\Empty");
    edit.CreateKey(reg::Hive::ClassesRoot, "TuvakTest.Thing\\Outer\\Inner");
    return true;
  }));
  ScriptKey thing{"TuvakTest.Thing", ScriptKey::Removal::ForceRemove, std::nullopt, {}, {}};
  thing.keys.push_back({"CLSID", ScriptKey::Removal::Normal, std::string("new"), {}, {}});
  thing.keys.push_back({"Added", ScriptKey::Removal::Normal, std::string("added"), {}, {}});

  RegistryChanges changes;
  changes.TrackClassesRoot([&] { ASSERT_TRUE(platform::com::RegisterScript({thing})); });
  ASSERT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, "TuvakTest.Thing\\Empty"));
  ASSERT_EQ(Text("TuvakTest.Thing\\CLSID"), "new");

  EXPECT_EQ(changes.Undo(), std::vector<std::string>{});
  EXPECT_EQ(Text("TuvakTest.Thing\\CLSID"), "old");
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, "TuvakTest.Thing\\Added"));
  for (const char* key : {"TuvakTest.Thing\\Empty", "TuvakTest.Thing\\Outer", "TuvakTest.Thing\\Outer\\Inner"})
    EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, key)) << key;
  const auto empty = reg::Key::Open(reg::Hive::ClassesRoot, "TuvakTest.Thing\\Empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Values().empty());
  EXPECT_TRUE(empty->SubKeys().empty());
}

}  // namespace
}  // namespace update
