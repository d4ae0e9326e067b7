/*
 * Writes or removes a tree of keys under HKEY_CLASSES_ROOT by recursion, inside a single
 * reg::Change per call. Write works downwards, creating a key before its values and subkeys;
 * Remove works upwards, so that a key is judged empty only after the script's own content in it is
 * gone. Both carry the path from parent to child, starting from an empty one.
 */
#include "platform/com_runtime/registry_script.h"

#include "platform/registry.h"

namespace platform::com {
namespace {
namespace reg = platform::registry;
constexpr auto kHkcr = reg::Hive::ClassesRoot;

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

void Write(reg::Edit& edit, const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  // Clears what an earlier registration left in the key, so it must come before CreateKey.
  if (key.removal == ScriptKey::Removal::ForceRemove) edit.DeleteKey(kHkcr, path);
  edit.CreateKey(kHkcr, path);
  if (key.defaultText) edit.SetValue(kHkcr, path, "", reg::Value::String(*key.defaultText));
  for (const auto& [name, text] : key.values) edit.SetValue(kHkcr, path, name, reg::Value::String(text));
  for (const auto& sub : key.keys) Write(edit, path, sub);
}

void Remove(reg::Edit& edit, const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  // Nothing below a missing key is left to remove.
  if (!edit.KeyExists(kHkcr, path)) return;
  if (key.removal == ScriptKey::Removal::ForceRemove) {
    edit.DeleteKey(kHkcr, path);
    return;
  }
  for (const auto& sub : key.keys) Remove(edit, path, sub);
  for (const auto& [name, text] : key.values) edit.DeleteValue(kHkcr, path, name);
  if (key.removal == ScriptKey::Removal::NoRemove) return;
  if (key.defaultText) edit.DeleteValue(kHkcr, path, "");
  // A subkey that someone else added keeps this key alive.
  if (edit.IsEmptyKey(kHkcr, path)) edit.DeleteKey(kHkcr, path);
}

}  // namespace

// Each as one change of the store: a registration stopped part-way must not
// leave a class key without its server or its threading model.
bool RegisterScript(const std::vector<ScriptKey>& keys) {
  return reg::Change([&](reg::Edit& edit) {
    for (const auto& k : keys) Write(edit, "", k);
    return true;
  });
}

bool UnregisterScript(const std::vector<ScriptKey>& keys) {
  return reg::Change([&](reg::Edit& edit) {
    for (const auto& k : keys) Remove(edit, "", k);
    return true;
  });
}

}  // namespace platform::com
