#pragma once
// What one update run changed in the registry, so that a failed run can put
// it back: the keys and values a component's registration added, changed or
// removed under HKEY_CLASSES_ROOT (found by comparing the hive before and
// after it), and single values the run's programs may write (the installed
// version). The journal (update_journal.h) gets, before each change, what a
// repair of a cut-off run needs to know of it: the installed version as it
// was, and that a registration of a library began and ended. A repair never
// acts on keys or values a record names (cut_off_run.h).
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "update/update_journal.h"

namespace update {

class RegistryChanges {
 public:
  RegistryChanges() = default;
  RegistryChanges(const RegistryChanges&) = delete;
  RegistryChanges& operator=(const RegistryChanges&) = delete;

  // From now on each change is written into `journal` (which outlives
  // this) before it is made.
  void RecordInto(UpdateJournal& journal) { journal_ = &journal; }

  // Runs `change` (what it throws passes on) and notes what it did to
  // HKEY_CLASSES_ROOT; an entry keeps the state it had before the first
  // change noted. `library` is the server whose registration this is, and
  // `last` says that nothing of the run follows it: the journal says so
  // only once `change` has succeeded (what a failing one changed is noted
  // all the same, as a change that is not the run's last).
  void TrackClassesRoot(const std::function<void()>& change, const std::string& library = std::string(),
                        bool last = false);
  // Notes a value of HKEY_LOCAL_MACHINE as it is now (once).
  void NoteValue(const std::string& key, const std::string& name);

  // Every noted entry as it was before the run, in one change of the store:
  // values written back or deleted, keys the run added deleted, keys it
  // removed made again. Done again, it does what is left. The entries that
  // could not be put back, as "HKCR\key\name" texts.
  std::vector<std::string> Undo();
  // What the run did stays.
  void Keep();

  // What a record of a cut-off run says, read as such: nothing of it is
  // acted on.
  struct RecordSays {
    enum class Kind { VersionBefore, RegistrationBegun, RegistrationEnded } kind;
    // VersionBefore: the value noted, as it was (none: there was none).
    std::string key, name;
    std::optional<platform::registry::Value> value;
    // RegistrationBegun: the library registered.
    std::string library;
    // RegistrationEnded: the keys of HKEY_CLASSES_ROOT it names as changed
    // (records of earlier versions list them).
    std::vector<std::string> keys;
  };
  // Nothing when the record is none of these, or does not read.
  static std::optional<RecordSays> Said(const JournalRecord& record);

  // HKEY_CLASSES_ROOT as it was at one time: each key (its path in lower
  // case) with its path and its values (names in lower case).
  struct KeyState {
    std::string path;
    std::map<std::string, std::pair<std::string, platform::registry::Value>> values;
  };
  using HiveState = std::map<std::string, KeyState>;
  // HKEY_CLASSES_ROOT as it is now.
  static HiveState ReadClassesRoot();
  // The key of `hive` at `path` (made when it has none), and a value put
  // into it.
  static KeyState& KeyIn(HiveState& hive, const std::string& path);
  static void PutValue(HiveState& hive, const std::string& key, const std::string& name,
                       const platform::registry::Value& value);
  // The registration the key lies in, as a key in lower case: the key right
  // below one of the folders every registration goes through (AppID,
  // CLSID, Component Categories, Interface, TypeLib), else the key right
  // below the hive (a ProgID); "" for the hive and those folders, which are
  // nobody's own. RegistrationsIn: those `hive` holds.
  static std::string RegistrationOf(const std::string& key);
  static std::set<std::string> RegistrationsIn(const HiveState& hive);
  // A value of `hive`; nothing when it has none.
  static std::optional<platform::registry::Value> ValueIn(const HiveState& hive, const std::string& key,
                                                          const std::string& name);

 private:
  struct Entry {
    platform::registry::Hive hive;
    std::string key;
    std::string name;
    std::optional<platform::registry::Value> before;  // nothing: there was none
  };
  // One registration's changes to HKEY_CLASSES_ROOT.
  struct Changes {
    std::vector<Entry> values;
    std::vector<std::string> newKeys;      // outermost first
    std::vector<std::string> removedKeys;  // outermost first
  };
  static Changes ChangesSince(const HiveState& before, const HiveState& after);
  void Take(const Changes& changes);
  void Note(platform::registry::Hive hive, const std::string& key, const std::string& name,
            std::optional<platform::registry::Value> before);
  void Write(const JournalRecord& record);

  std::map<std::string, Entry> values_;   // by hive, key and name, without regard to case
  std::vector<std::string> newKeys_;      // HKEY_CLASSES_ROOT keys the run added, outermost first
  std::vector<std::string> removedKeys_;  // HKEY_CLASSES_ROOT keys the run removed, outermost first
  UpdateJournal* journal_ = nullptr;
};

}  // namespace update
