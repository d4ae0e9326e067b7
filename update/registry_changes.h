#pragma once
// What one update run changed in the registry, so that a failed run can put
// it back: the keys and values a component's registration added, changed or
// removed under HKEY_CLASSES_ROOT (found by comparing the hive before and
// after it), and single values the run's programs may write (the installed
// version).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace update {

class RegistryChanges {
 public:
  RegistryChanges() = default;
  RegistryChanges(const RegistryChanges&) = delete;
  RegistryChanges& operator=(const RegistryChanges&) = delete;

  // Runs `change` (what it throws passes on) and notes what it did to
  // HKEY_CLASSES_ROOT; an entry keeps the state it had before the first
  // change noted.
  void TrackClassesRoot(const std::function<void()>& change);
  // Notes a value of HKEY_LOCAL_MACHINE as it is now (once).
  void NoteValue(const std::string& key, const std::string& name);

  // Every noted entry as it was before the run: values written back or
  // deleted, keys the run added deleted. The entries that could not be put
  // back, as "HKCR\key\name" texts.
  std::vector<std::string> Undo();
  // What the run did stays.
  void Keep();

 private:
  struct Entry {
    platform::registry::Hive hive;
    std::string key;
    std::string name;
    std::optional<platform::registry::Value> before;  // nothing: there was none
  };
  struct Snapshot;  // HKEY_CLASSES_ROOT as it was at one time
  // Notes what differs between HKEY_CLASSES_ROOT then and now.
  void NoteChangesSince(const Snapshot& before);
  void Note(platform::registry::Hive hive, const std::string& key, const std::string& name,
            std::optional<platform::registry::Value> before);

  std::map<std::string, Entry> values_;  // by hive, key and name, without regard to case
  std::vector<std::string> newKeys_;     // HKEY_CLASSES_ROOT keys the run added, outermost first
};

}  // namespace update
