#include "platform/com_runtime/registry_script.h"

#include "platform/registry.h"

namespace platform::com {
namespace {
namespace reg = platform::registry;
constexpr auto kHkcr = reg::Hive::ClassesRoot;

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// The store creates keys as values are written; an empty key is made by
// writing and removing a default value.
bool CreateKey(const std::string& path) {
  if (reg::KeyExists(kHkcr, path)) return true;
  return reg::SetValue(kHkcr, path, "", reg::Value::String("")) && reg::DeleteValue(kHkcr, path, "");
}

bool Write(const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  if (key.removal == ScriptKey::Removal::ForceRemove && reg::KeyExists(kHkcr, path) &&
      !reg::DeleteKey(kHkcr, path))
    return false;
  if (!CreateKey(path)) return false;
  if (key.defaultText && !reg::SetValue(kHkcr, path, "", reg::Value::String(*key.defaultText))) return false;
  for (const auto& [name, text] : key.values)
    if (!reg::SetValue(kHkcr, path, name, reg::Value::String(text))) return false;
  for (const auto& sub : key.keys)
    if (!Write(path, sub)) return false;
  return true;
}

bool Remove(const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  if (!reg::KeyExists(kHkcr, path)) return true;
  if (key.removal == ScriptKey::Removal::ForceRemove) return reg::DeleteKey(kHkcr, path);
  bool ok = true;
  for (const auto& sub : key.keys) ok = Remove(path, sub) && ok;
  for (const auto& [name, text] : key.values)
    if (reg::GetValue(kHkcr, path, name)) ok = reg::DeleteValue(kHkcr, path, name) && ok;
  if (key.removal == ScriptKey::Removal::NoRemove) return ok;
  if (key.defaultText && reg::GetValue(kHkcr, path, "")) ok = reg::DeleteValue(kHkcr, path, "") && ok;
  auto k = reg::Key::Open(kHkcr, path);
  bool empty = k && k->SubKeys().empty() && k->Values().empty();
  k.reset();
  if (empty) ok = reg::DeleteKey(kHkcr, path) && ok;
  return ok;
}

}  // namespace

bool RegisterScript(const std::vector<ScriptKey>& keys) {
  for (const auto& k : keys)
    if (!Write("", k)) return false;
  return true;
}

bool UnregisterScript(const std::vector<ScriptKey>& keys) {
  bool ok = true;
  for (const auto& k : keys) ok = Remove("", k) && ok;
  return ok;
}

}  // namespace platform::com
