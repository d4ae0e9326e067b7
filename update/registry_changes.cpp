#include "update/registry_changes.h"

#include <algorithm>
#include <cctype>

namespace update {

namespace {

namespace reg = platform::registry;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool SameValue(const std::optional<reg::Value>& a, const std::optional<reg::Value>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

// A hive as it is now: key path (lower case) to its path and its values
// (name in lower case to name and value).
struct KeyState {
  std::string path;
  std::map<std::string, std::pair<std::string, reg::Value>> values;
};
using HiveState = std::map<std::string, KeyState>;

void Read(const reg::Key& key, const std::string& path, HiveState& into) {
  KeyState& state = into[Lower(path)];
  state.path = path;
  for (auto& [name, value] : key.Values()) state.values[Lower(name)] = {name, value};
  for (const std::string& sub : key.SubKeys()) {
    const std::string subPath = path.empty() ? sub : path + "\\" + sub;
    if (const std::optional<reg::Key> child = reg::Key::Open(reg::Hive::ClassesRoot, subPath))
      Read(*child, subPath, into);
  }
}

HiveState ClassesRoot() {
  HiveState state;
  if (const std::optional<reg::Key> root = reg::Key::Open(reg::Hive::ClassesRoot, ""))
    Read(*root, "", state);
  return state;
}

std::string Describe(reg::Hive hive, const std::string& key, const std::string& name) {
  return std::string(hive == reg::Hive::ClassesRoot ? "HKCR\\" : "HKLM\\") + key + "\\" + name;
}

}  // namespace

void RegistryChanges::Note(reg::Hive hive, const std::string& key, const std::string& name,
                           std::optional<reg::Value> before) {
  const std::string id = (hive == reg::Hive::ClassesRoot ? "r:" : "m:") + Lower(key) + "\n" + Lower(name);
  values_.try_emplace(id, Entry{hive, key, name, std::move(before)});
}

struct RegistryChanges::Snapshot {
  HiveState keys;
};

void RegistryChanges::TrackClassesRoot(const std::function<void()>& change) {
  const Snapshot before{ClassesRoot()};
  // What a failing registration wrote before it failed is noted too.
  try {
    change();
  } catch (...) {
    NoteChangesSince(before);
    throw;
  }
  NoteChangesSince(before);
}

void RegistryChanges::NoteChangesSince(const Snapshot& snapshot) {
  const HiveState& before = snapshot.keys;
  const HiveState after = ClassesRoot();
  const KeyState none;
  for (const auto& [id, key] : after) {
    const auto was = before.find(id);
    // The hive's root is no key of its own to take away.
    if (was == before.end() && !key.path.empty()) {
      const bool inNewKey = std::any_of(newKeys_.begin(), newKeys_.end(), [&, &id = id](const std::string& k) {
        const std::string outer = Lower(k);
        return id == outer || id.rfind(outer + "\\", 0) == 0;
      });
      if (!inNewKey) newKeys_.push_back(key.path);
      continue;
    }
    const KeyState& priorKey = was == before.end() ? none : was->second;
    for (const auto& [name, value] : key.values) {
      const auto old = priorKey.values.find(name);
      std::optional<reg::Value> prior;
      if (old != priorKey.values.end()) prior = old->second.second;
      if (!SameValue(prior, value.second)) Note(reg::Hive::ClassesRoot, key.path, value.first, prior);
    }
  }
  for (const auto& [id, key] : before) {
    const auto now = after.find(id);
    for (const auto& [name, value] : key.values)
      if (now == after.end() || !now->second.values.count(name))
        Note(reg::Hive::ClassesRoot, key.path, value.first, value.second);
  }
}

void RegistryChanges::NoteValue(const std::string& key, const std::string& name) {
  Note(reg::Hive::LocalMachine, key, name, reg::GetValue(reg::Hive::LocalMachine, key, name));
}

std::vector<std::string> RegistryChanges::Undo() {
  // One change of the store: a run stopped while putting back leaves the
  // registration of the run or the one before it, never a mix.
  reg::Change([this](reg::Edit& edit) {
    for (const auto& [id, entry] : values_) {
      if (SameValue(edit.GetValue(entry.hive, entry.key, entry.name), entry.before)) continue;
      if (entry.before)
        edit.SetValue(entry.hive, entry.key, entry.name, *entry.before);
      else
        edit.DeleteValue(entry.hive, entry.key, entry.name);
    }
    for (const std::string& key : newKeys_) edit.DeleteKey(reg::Hive::ClassesRoot, key);
    return true;
  });
  // What the store holds now tells what could not be put back.
  std::vector<std::string> notPutBack;
  for (const auto& [id, entry] : values_)
    if (!SameValue(reg::GetValue(entry.hive, entry.key, entry.name), entry.before))
      notPutBack.push_back(Describe(entry.hive, entry.key, entry.name));
  for (const std::string& key : newKeys_)
    if (reg::KeyExists(reg::Hive::ClassesRoot, key)) notPutBack.push_back(Describe(reg::Hive::ClassesRoot, key, ""));
  Keep();
  return notPutBack;
}

void RegistryChanges::Keep() {
  values_.clear();
  newKeys_.clear();
}

}  // namespace update
