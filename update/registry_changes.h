#pragma once
// What one update run changed in the registry, so that a failed run can put
// it back: the keys and values a component's registration added, changed or
// removed under HKEY_CLASSES_ROOT (found by comparing the hive before and
// after it), and single values the run's programs may write (the installed
// version). Each is written into the run's journal (update_journal.h)
// before the change, so that a run that was cut off is put back from there:
// a registration as the hive it found, and once it is done, as what it
// changed.
#include <functional>
#include <map>
#include <optional>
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

  // A record of a run that was cut off, taken as if this had made it; false
  // when it is not one of these, or when it names what no update changes:
  // a value other than the installed version (update_config.h), or a
  // registration of a library the run did not place (`placed` says which
  // it did), or the end of one that did not begin. Nothing of such a record
  // may be acted on.
  bool Replay(const JournalRecord& record, const std::function<bool(const std::string&)>& placed);
  // Once a cut-off run's records are replayed: a registration it was in
  // the middle of is taken as done when the store shows it (a value now
  // names the registered library's file, by whatever path). Whether the
  // run's last change, its final registration, was made: then the run is
  // whole.
  bool SettleReplay();

  // HKEY_CLASSES_ROOT as it was at one time: each key (its path in lower
  // case) with its path and its values (names in lower case).
  struct KeyState {
    std::string path;
    std::map<std::string, std::pair<std::string, platform::registry::Value>> values;
  };
  using HiveState = std::map<std::string, KeyState>;
  // HKEY_CLASSES_ROOT as it is now.
  static HiveState ReadClassesRoot();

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
  struct Begun {
    HiveState before;
    std::string library;
    bool last = false;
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
  // Replaying: a registration begun and not yet noted as done; whether
  // the last one noted was the run's last change.
  std::optional<Begun> begun_;
  bool lastDone_ = false;
};

}  // namespace update
