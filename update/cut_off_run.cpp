#include "update/cut_off_run.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "update/cut_off_point.h"
#include "update/forced_run_note.h"
#include "update/install_roots.h"
#include "update/library_registration.h"
#include "update/path_helpers.h"
#include "update/update_config.h"
#include "update/update_context.h"
#include "update/update_errors.h"
#include "update/update_journal.h"
#include "update/whole_version.h"

namespace update {

namespace {

namespace reg = platform::registry;
using HiveState = RegistryChanges::HiveState;

// A text and its entries, one a line.
std::string Lines(std::string text, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) text += "\r\n" + entry;
  return text;
}

// What a record is about, as a person reads it: its kind and the first
// fields, which name the place or the value (the rest may be a whole hive).
std::string Shown(const JournalRecord& record) {
  constexpr std::size_t kShownFields = 3;
  std::string text;
  for (std::size_t i = 0; i < record.size() && i < kShownFields; ++i) text += (i ? " " : "") + record[i];
  return record.size() > kShownFields ? text + " ..." : text;
}

// Shown of the names of one kind of fault of a version, at most: so that
// the faults of every version looked at fit the caller's message together.
constexpr std::size_t kFaultNamesShown = 120;

// The faults of `version`, a line for each kind, after the version: its
// text and the file it names; for more files, the folder they share, their
// names in braces as a shell expands them (for chmod, ls) as far as they
// fit, and how many there are.
std::vector<std::string> FaultLines(const std::string& version, const std::vector<VersionFault>& faults) {
  std::vector<std::string> kinds;
  std::map<std::string, std::vector<std::string>> paths;
  for (const VersionFault& fault : faults) {
    std::vector<std::string>& named = paths[fault.what];
    if (named.empty()) kinds.push_back(fault.what);
    named.push_back(fault.path);
  }
  std::vector<std::string> lines;
  for (const std::string& what : kinds) {
    const std::vector<std::string>& named = paths[what];
    std::string line = version + ": " + what;
    if (named.size() == 1) {
      lines.push_back(line + named.front());
      continue;
    }
    // The folder all lie below, "/" ended.
    std::string folder = named.front().substr(0, named.front().rfind('/') + 1);
    for (const std::string& path : named)
      while (!folder.empty() && path.compare(0, folder.size(), folder) != 0) {
        const std::size_t up = folder.size() < 2 ? std::string::npos : folder.rfind('/', folder.size() - 2);
        folder.erase(up == std::string::npos ? 0 : up + 1);
      }
    std::string names;
    for (const std::string& path : named) {
      const std::string name = path.substr(folder.size());
      if (!names.empty() && names.size() + name.size() > kFaultNamesShown) {
        names += ",...";
        break;
      }
      names += (names.empty() ? "" : ",") + name;
    }
    lines.push_back(line + folder + "{" + names + "}" + Ansi(texts::kFaultCountBefore) +
                    std::to_string(named.size()) + Ansi(texts::kFaultCountAfter));
  }
  return lines;
}

bool SameValue(const std::optional<reg::Value>& a, const reg::Value& b) {
  return a && a->type == b.type && a->data == b.data;
}

// The run a record tells of, and the installation as it is now, looked at
// before anything is changed.
class CutOffRepair {
 public:
  CutOffRepair(const std::string& installRoot, const std::string& systemDir, const std::string& trustedKey)
      : installDir_(SimplifyPath(installRoot)),
        path_(UpdateJournal::PathFor(installRoot)),
        trustedKey_(trustedKey),
        roots_(installRoot, systemDir) {}

  // Every entry checked; fails with C010017E (nothing changed) on one that
  // is refused.
  void Check(const std::vector<JournalRecord>& records) {
    std::optional<std::optional<reg::Value>> versionBefore;
    bool begun = false;
    std::vector<std::pair<std::string, const JournalRecord*>> namedKeys;
    const JournalRecord* inRunFolder = nullptr;
    std::optional<ForcedRunNote> forced;
    const JournalRecord* forcedRecord = nullptr;
    for (const JournalRecord& record : records) {
      if (std::optional<ForcedRunNote> note = ForcedRunNoted(record)) {
        if (forced) Refuse(record);
        forced = std::move(note);
        forcedRecord = &record;
        continue;
      }
      std::string changes;
      if (placed_.Replay(record, roots_, changes)) {
        fileEntries_.emplace_back(&record, changes);
        const std::string folder = VersionFolderChanged(changes, record);
        if (folder.empty()) continue;
        if (!runVersion_.empty() && folder != runVersion_) Refuse(record);
        runVersion_ = folder;
        if (!inRunFolder) inRunFolder = &record;
        continue;
      }
      const std::optional<RegistryChanges::RecordSays> says = RegistryChanges::Said(record);
      if (!says) Refuse(record);
      using Kind = RegistryChanges::RecordSays::Kind;
      if (says->kind == Kind::VersionBefore) {
        if (!IsInstalledVersionValue(says->key, says->name)) Refuse(record);
        if (!versionBefore) versionBefore = says->value;
      } else if (says->kind == Kind::RegistrationBegun) {
        if (!placed_.Placed(says->library)) Refuse(record);
        begun = true;
      } else {
        if (!begun) Refuse(record);
        begun = false;
        for (const std::string& key : says->keys) namedKeys.emplace_back(key, &record);
      }
    }
    // The version installed before the run: as the record noted it, or,
    // where the run had not come to its programs, as the store names it.
    beforeFromRecord_ = versionBefore.has_value();
    if (versionBefore) {
      if (*versionBefore && (*versionBefore)->type == reg::kSz) before_ = (*versionBefore)->Text();
    } else {
      before_ = ReadInstalledVersion().value_or(std::string());
    }
    if (!IsPlainVersionName(before_)) before_.clear();
    // A note of a forced run names the run's own version, whatever it is.
    if (forced && !runVersion_.empty() && forced->release != runVersion_) Refuse(*forcedRecord);
    if (!runVersion_.empty()) {
      // The run's version is the one its kept signed list names: one no
      // older than the version installed before it (that very version for
      // a forced update) and than the one the store names now, unless the
      // run noted that it was forced to lay this older version over the
      // one installed before it, and the store names one of the two.
      runList_ = KeptSignedList(roots_, runVersion_, trustedKey_);
      const std::string named = ReadInstalledVersion().value_or(std::string());
      const bool forcedOlder = forced && forced->installedBefore == before_ && IsNewerVersion(before_, runVersion_) &&
                               (named == before_ || named == runVersion_);
      if (!forcedOlder)
        for (const std::string& version : {before_, named})
          if (IsNewerVersion(version, runVersion_)) Refuse(*inRunFolder);
      const std::string runFolder = Below(roots_.installRoot(), runVersion_);
      // A forced update lays its release into the installed version's own
      // folder, which holds the site's files as well.
      if (runVersion_ == before_) placed_.KeepAdditionsIn(runFolder);
      // An older version that was installed here is kept beside the others:
      // a forced run found its folder there and laid its release over it.
      // Whatever the record says, the folder and the version's own files
      // stay; what the run kept aside there comes back.
      if (forcedOlder && WasInstalledWhole(runVersion_)) {
        std::set<std::string> own{kVersionListName, kVersionListSignatureName};
        if (runList_)
          for (const ListEntry& entry : runList_->entries)
            if (entry.operate != "runprogram" && entry.operate != "movetosystem") own.insert(SimplifyPath(entry.name));
        placed_.KeepFolderAndItsFiles(runFolder, own);
      }
    }
    for (const auto& [record, changes] : fileEntries_)
      if (!RunCouldHaveDone(*record, changes)) Refuse(*record);
    // A library of the run's is run only when the run's list verifies. The
    // entries are never acted on: without the list (the run was cut off
    // before it was kept, or the take-back had removed it) they are read
    // and left.
    if (namedKeys.empty() || !runList_) return;
    std::set<std::string> registration;
    for (const std::string& version : {before_, runVersion_})
      if (const HiveState* hive = Registration(version)) registration.merge(RegistryChanges::RegistrationsIn(*hive));
    for (const auto& [key, record] : namedKeys)
      if (!registration.count(RegistryChanges::RegistrationOf(key))) Refuse(*record);
  }

  // The one whole version to leave, worked out before anything is changed,
  // and the store and the files made so.
  CutOffRun Settle() {
    const std::string named = ReadInstalledVersion().value_or(std::string());
    if (!runVersion_.empty() && named == runVersion_ && IsWholeNow(named)) {
      // Only the end of the run was cut off, or it was ended by hand: it is
      // over. What it kept aside goes once its record is gone.
      RemoveRecord(false);
      placed_.Keep();
      RemoveRunLeftovers(named);
      RememberInstalledList(named, Files(named).list);
      return CutOffRun::Finished;
    }
    // A forced update of the installed version, into its own folder: the
    // files it kept aside come back, and the store names them as it did.
    if (!runVersion_.empty() && runVersion_ == before_ && named == runVersion_ &&
        WhatTheStoreDoesNotName(installDir_, runVersion_).empty())
      return TakeBackTo(runVersion_, true);
    if (IsPlainVersionName(named) && IsWholeNow(named)) return TakeBackTo(named, true);
    // Only the version the record says was installed before the run is
    // made whole again: one the store names now may be the run's own.
    if (beforeFromRecord_ && CanBeMadeWhole(before_)) return TakeBackTo(before_, false);
    // The store names the run's version, whose files are whole by its signed
    // list, and the version before it cannot come back: making its
    // registration is the one way to one whole version.
    // (A library of the run's is run only when the run's list verifies.)
    if (!runVersion_.empty() && runList_ && named == runVersion_ && CanBeMadeWhole(runVersion_)) return FinishRun();
    // Every version looked at, each with all that does not hold of it: the
    // run's, the one before it (a forced update's two are one) and the one
    // the store names.
    std::vector<std::string> versions{runVersion_};
    for (const std::string& version : {before_, named})
      if (IsPlainVersionName(version) && std::find(versions.begin(), versions.end(), version) == versions.end())
        versions.push_back(version);
    std::vector<std::string> wrong;
    for (const std::string& version : versions) {
      if (version.empty()) continue;
      for (std::string& line : FaultLines(version, Files(version).notWhole)) wrong.push_back(std::move(line));
      std::vector<std::string> lines;
      if (version == runVersion_ || version == named || !beforeFromRecord_) {
        lines = WhatTheStoreDoesNotName(installDir_, version);
      } else if (Files(version).notWhole.empty()) {
        lines.push_back(Ansi(texts::kNotRegistrable) + ComponentLibraryOf(installDir_, version) +
                        probe_.WhyNotRun(Files(version).registered));
      }
      for (const std::string& line : lines) wrong.push_back(version + ": " + line);
    }
    if (wrong.empty())
      wrong.push_back("HKLM\\" + InstalledVersionKeys().front() + "\\" + kInstalledVersionValue + " " +
                      (named.empty() ? "(none)" : named));
    FailUnchanged(Lines(Ansi(texts::kNotOneVersion) + path_, wrong));
  }

 private:
  [[noreturn]] void Refuse(const JournalRecord& record) const {
    FailUnchanged(Ansi(texts::kUndoRecordRefused) + path_ + "\r\n" + Shown(record));
  }

  // The version's folder that taking `record` back would change (resolved,
  // `changes`); "" for the upgrade folder and the system folder. Refuses
  // anything else: the install root itself, a place outside both roots.
  std::string VersionFolderChanged(const std::string& changes, const JournalRecord& record) const {
    const std::string& system = roots_.systemDir();
    if (!system.empty() && (changes == system || LiesBelow(changes, system))) return std::string();
    const std::string& root = roots_.installRoot();
    if (!LiesBelow(changes, root)) Refuse(record);
    const std::string below = changes.substr(root == "/" ? 1 : root.size() + 1);
    const std::string folder = below.substr(0, below.find('/'));
    if (folder == kUpgradeFolder) return std::string();
    if (!IsPlainVersionName(folder)) Refuse(record);
    return folder;
  }

  // Whether the run could have made what taking `record` back changes
  // (`changes`, as Replay resolved it), judged from what is there: its
  // version's folder, the upgrade folder and the system folder hold what
  // the run's kept list and its own steps make there; an entry whose
  // take-back changes nothing (done already by a take-back cut off on the
  // way) is left alone. Without a list that verifies, the run got no
  // further than keeping it.
  bool RunCouldHaveDone(const JournalRecord& record, const std::string& changes) const {
    const std::string& kind = record[0];
    const std::string path = kind == "place" ? changes + "/" + NameOf(record[1]) : changes;
    const std::string root = roots_.installRoot();
    const std::string runFolder = Below(root, runVersion_), upgrade = Below(root, kUpgradeFolder);
    const bool inRunFolder = !runVersion_.empty() && (path == runFolder || LiesBelow(path, runFolder));
    // The names the run places in its folder, the upgrade folder and the
    // system folder, below each.
    std::set<std::string> inFolder{kVersionListName, kVersionListSignatureName}, programs, toSystem;
    if (runList_)
      for (const ListEntry& entry : runList_->entries) {
        const std::string name = SimplifyPath(entry.name);
        (entry.operate == "runprogram" ? programs : inFolder).insert(name);
        if (entry.operate == "movetosystem") toSystem.insert(name);
      }
    if (kind == "place") {
      if (TakingBackChangesNothing(record)) return true;
      if (!Inside(path, roots_.systemDir()).empty()) return toSystem.count(Inside(path, roots_.systemDir())) != 0;
      if (!Inside(path, upgrade).empty()) return programs.count(Inside(path, upgrade)) != 0;
      return inRunFolder && inFolder.count(Inside(path, runFolder)) != 0;
    }
    if (kind == "folder") {
      // The run makes its version's folder (not the installed version's
      // own: a forced update finds it) and the upgrade folder, where there
      // are none, and places in each what its list names.
      const OpenFolder made = MadeFolder(record[1]);
      if (!made) return true;
      const std::optional<std::set<std::string>> holds = NamesIn(made->get());
      if (path == runFolder && runVersion_ != before_) {
        if (runList_) return true;
        // A take-back cut off once it had put back the files may leave
        // the subfolders it made, emptied, beside the list.
        return std::all_of(holds->begin(), holds->end(), [&](const std::string& name) {
          return IsListName(name) || HoldsFoldersAlone(made->get(), name);
        });
      }
      if (path == upgrade)
        return std::all_of(holds->begin(), holds->end(),
                           [&](const std::string& name) { return IsPlacedName(name, programs); });
      // A subfolder of either, for files the list names below it: it holds
      // no more than those. Without the list (put back by a take-back cut
      // off on the way), it holds no file. It was not there before the run:
      // no file there was kept aside.
      const std::string inRun = inRunFolder ? Inside(path, runFolder) : std::string();
      const std::string inUpgrade = Inside(path, upgrade);
      if (inRun.empty() && inUpgrade.empty()) return false;
      if (!runList_)
        return std::all_of(holds->begin(), holds->end(),
                           [&](const std::string& name) { return HoldsFoldersAlone(made->get(), name); });
      const std::set<std::string> below = NamesBelow(inRun.empty() ? programs : inFolder,
                                                     inRun.empty() ? inUpgrade : inRun);
      return !below.empty() && !KeptAsideBelow(path) &&
             std::all_of(holds->begin(), holds->end(),
                         [&](const std::string& name) { return IsPlacedName(name, below); });
    }
    // Noted contents: what appeared in the run's folder since, and nothing
    // the list names there or a file kept aside; in the upgrade folder only
    // what the run placed there.
    const std::optional<CheckedEntry> noted = roots_.Folder(record[1]);
    const std::optional<std::set<std::string>> holds =
        noted && noted->folder ? std::optional(NamesIn(noted->folder->get())) : std::nullopt;
    if (!holds) return true;
    // Looked up where the record holds them: a copy of a record of many
    // names would cost many times its size.
    std::vector<std::string_view> names(record.begin() + 2, record.end());
    std::sort(names.begin(), names.end());
    const bool runs = inRunFolder && path == runFolder, upgrades = path == upgrade;
    for (const std::string& name : *holds) {
      if (std::binary_search(names.begin(), names.end(), std::string_view(name))) continue;
      if (runs && runList_ && !IsPlacedName(name, inFolder)) continue;
      if (upgrades && IsPlacedName(name, programs)) continue;
      return false;
    }
    return true;
  }

  // Whether putting `record` (a placed file) back would find nothing to
  // do: the file kept aside, or the placed file, is not there.
  bool TakingBackChangesNothing(const JournalRecord& record) const {
    const std::optional<CheckedEntry> entry = roots_.Entry(record[1]);
    if (!entry || !entry->folder) return true;
    const std::string name = record[2].empty() ? entry->name : NameOf(record[2]);
    struct stat st {};
    if (::fstatat(entry->folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // A placed file over a folder never happened.
    return record[2].empty() && S_ISDIR(st.st_mode);
  }

  // The folder a record says was made, open; null when it is not there (a
  // link at its name is no folder the run made).
  OpenFolder MadeFolder(const std::string& path) const {
    const std::optional<CheckedEntry> entry = roots_.Entry(path);
    return entry && entry->folder ? OpenFolderAt(entry->folder->get(), entry->name) : nullptr;
  }
  // Whether `name` in the open folder `dir` is a folder that holds folders
  // alone, down to the last: no file, no link.
  static bool HoldsFoldersAlone(int dir, const std::string& name, int depth = 0) {
    constexpr int kDeepest = 64;
    const OpenFolder folder = depth < kDeepest ? OpenFolderAt(dir, name) : nullptr;
    if (!folder) return false;
    const std::set<std::string> names = NamesIn(folder->get());
    return std::all_of(names.begin(), names.end(), [&](const std::string& inner) {
      return HoldsFoldersAlone(folder->get(), inner, depth + 1);
    });
  }
  // The names of `names` that lie below `folder` (paths relative to the
  // same folder), relative to it.
  static std::set<std::string> NamesBelow(const std::set<std::string>& names, const std::string& folder) {
    std::set<std::string> below;
    for (const std::string& name : names)
      if (LiesBelow(name, folder)) below.insert(name.substr(folder.size() + 1));
    return below;
  }
  // Whether the record kept aside a file it replaced in `folder` or below.
  bool KeptAsideBelow(const std::string& folder) const {
    return std::any_of(fileEntries_.begin(), fileEntries_.end(), [&](const auto& entry) {
      const JournalRecord& record = *entry.first;
      return record[0] == "place" && !record[2].empty() &&
             (entry.second == folder || LiesBelow(entry.second, folder));
    });
  }

  static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  // `path` relative to `folder` when it lies below it; else "".
  static std::string Inside(const std::string& path, const std::string& folder) {
    if (folder.empty() || !LiesBelow(path, folder)) return std::string();
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
  }
  static std::string Below(const std::string& root, const std::string& name) {
    return root == "/" ? root + name : root + "/" + name;
  }
  // One of `names` (the first step of it, for a name in a subfolder), or a
  // temporary name beside one.
  static bool IsPlacedName(const std::string& name, const std::set<std::string>& names) {
    for (const std::string& placed : names) {
      const std::string first = placed.substr(0, placed.find('/'));
      if (name == first) return true;
      for (const char* suffix : {kPartSuffix, kKeptAsideSuffix})
        if (name.rfind(first + suffix, 0) == 0) return true;
    }
    return false;
  }
  static bool IsListName(const std::string& name) {
    return IsPlacedName(name, {kVersionListName, kVersionListSignatureName});
  }

  const VersionFiles& Files(const std::string& version) {
    const auto known = files_.find(version);
    if (known != files_.end()) return known->second;
    return files_[version] = CheckVersionFiles(roots_, installDir_, version, trustedKey_);
  }

  // What the libraries of `version` register; none when it cannot be
  // learned, and never from a library whose files are not whole (it is
  // not run then).
  const HiveState* Registration(const std::string& version) {
    if (version.empty()) return nullptr;
    const auto known = registrations_.find(version);
    if (known != registrations_.end()) return known->second ? &*known->second : nullptr;
    std::optional<HiveState>& hive = registrations_[version];
    const VersionFiles& files = Files(version);
    if (!files.notWhole.empty()) return nullptr;
    HiveState all;
    for (const std::string& library : files.registered) {
      const std::optional<HiveState> registers = probe_.WhatLibraryRegisters(library);
      if (!registers) return nullptr;
      for (const auto& [id, key] : *registers) {
        RegistryChanges::KeyIn(all, key.path);
        for (const auto& [lower, value] : key.values) RegistryChanges::PutValue(all, key.path, value.first, value.second);
      }
    }
    hive = std::move(all);
    return &*hive;
  }

  bool IsWholeNow(const std::string& version) {
    return Files(version).notWhole.empty() && WhatTheStoreDoesNotName(installDir_, version).empty();
  }

  // Whether `version`'s files are whole and its libraries' registration
  // makes the component's class its own.
  bool CanBeMadeWhole(const std::string& version) {
    const HiveState* hive = Registration(version);
    return hive && NamesFile(ComponentServerIn(*hive), ComponentLibraryOf(installDir_, version));
  }

  // The store names `version` (`whole`: it does already) and what the run
  // placed is taken back; then the version left is checked whole.
  CutOffRun TakeBackTo(const std::string& version, bool whole) {
    // A library of the run's is run only when the run's list verifies.
    const HiveState* run = runVersion_ == version || !runList_ ? nullptr : Registration(runVersion_);
    const HiveState* own = !whole || run ? Registration(version) : nullptr;
    // One change of the store: a repair stopped here leaves the store as it
    // was or naming `version`, never a mix.
    const bool changed = (whole && !(run && own)) || reg::Change([&](reg::Edit& edit) {
      if (!whole)
        for (const std::string& key : InstalledVersionKeys())
          if (!SameValue(edit.GetValue(reg::Hive::LocalMachine, key, kInstalledVersionValue),
                         reg::Value::String(version)))
            edit.SetValue(reg::Hive::LocalMachine, key, kInstalledVersionValue, reg::Value::String(version));
      // What only the run's libraries register goes: never a folder that
      // every registration goes through.
      if (run && own)
        for (const auto& [id, key] : *run) {
          if (RegistryChanges::RegistrationOf(id).empty()) continue;
          const auto kept = own->find(id);
          if (kept == own->end()) {
            edit.DeleteKey(reg::Hive::ClassesRoot, key.path);
            continue;
          }
          for (const auto& [lower, value] : key.values)
            if (!kept->second.values.count(lower)) edit.DeleteValue(reg::Hive::ClassesRoot, key.path, value.first);
        }
      if (!whole) WriteRegistration(edit, *own);
      return true;
    });
    // The files stay as they are while the store may still name the run's
    // version: it is tried again at the next start.
    if (!changed) Fail(Lines(Ansi(texts::kNotAllPutBack), {reg::StorePath() + " : " + reg::LastWriteProblem()}));
    CutOffPoint("taking-back-files");
    std::vector<std::string> left = placed_.Undo();
    RemoveRunLeftovers(version);
    // The whole result, as it is now.
    files_.erase(version);
    for (const VersionFault& fault : Files(version).notWhole) left.push_back(version + ": " + fault.Text());
    for (std::string& line : WhatTheStoreDoesNotName(installDir_, version)) left.push_back(version + ": " + line);
    if (!left.empty()) Fail(Lines(Ansi(texts::kNotAllPutBack), left));
    RemoveRecord(true);
    RememberInstalledList(version, Files(version).list);
    return CutOffRun::TakenBack;
  }

  // What `hive` (a version's libraries' registration) holds, written.
  static void WriteRegistration(reg::Edit& edit, const HiveState& hive) {
    for (const auto& [id, key] : hive) {
      if (id.empty()) continue;
      edit.CreateKey(reg::Hive::ClassesRoot, key.path);
      for (const auto& [lower, value] : key.values)
        if (!SameValue(edit.GetValue(reg::Hive::ClassesRoot, key.path, value.first), value.second))
          edit.SetValue(reg::Hive::ClassesRoot, key.path, value.first, value.second);
    }
  }

  // The run's version gets the registration its libraries make, in one
  // change of the store; its files stay, and what it kept aside goes once
  // the version is whole and its record gone.
  CutOffRun FinishRun() {
    const HiveState* own = Registration(runVersion_);
    if (!reg::Change([&](reg::Edit& edit) {
          WriteRegistration(edit, *own);
          return true;
        }))
      Fail(Lines(Ansi(texts::kNotAllPutBack), {reg::StorePath() + " : " + reg::LastWriteProblem()}));
    files_.erase(runVersion_);
    std::vector<std::string> left;
    for (const VersionFault& fault : Files(runVersion_).notWhole) left.push_back(runVersion_ + ": " + fault.Text());
    for (std::string& line : WhatTheStoreDoesNotName(installDir_, runVersion_))
      left.push_back(runVersion_ + ": " + line);
    if (!left.empty()) Fail(Lines(Ansi(texts::kNotAllPutBack), left));
    RemoveRecord(true);
    placed_.Keep();
    RemoveRunLeftovers(runVersion_);
    RememberInstalledList(runVersion_, Files(runVersion_).list);
    return CutOffRun::Completed;
  }

  // The temporary names the run left beside the files of its version and
  // of `left`, the version the repair leaves, when it was ended on the way
  // (a download not yet placed, a file kept aside before its record was
  // written: a forced update's record may be empty then), but those its
  // record still names: nothing will ever use them.
  void RemoveRunLeftovers(const std::string& left) const {
    const std::set<std::string> kept = placed_.KeptAside();
    std::set<std::string> versions{runVersion_, left};
    versions.erase(std::string());
    for (const std::string& version : versions) {
      const std::string folder = Below(roots_.installRoot(), version);
      std::vector<std::string> targets{Below(folder, kVersionListName), Below(folder, kVersionListSignatureName)};
      const std::optional<ReleaseList> list =
          version == runVersion_ ? runList_ : KeptSignedList(roots_, version, trustedKey_);
      if (list)
        for (const ListEntry& entry : list->entries) {
          const std::string name = SimplifyPath(entry.name);
          if (entry.operate == "runprogram") {
            targets.push_back(Below(Below(roots_.installRoot(), kUpgradeFolder), name));
            continue;
          }
          targets.push_back(Below(folder, name));
          if (entry.operate == "movetosystem" && !roots_.systemDir().empty())
            targets.push_back(Below(roots_.systemDir(), name));
        }
      for (const std::string& target : targets)
        if (const std::optional<CheckedEntry> entry = roots_.Entry(SimplifyPath(target)))
          RemoveLeftoversAt(*entry, kept);
    }
  }

  // `changed`: the repair has changed the installation before.
  void RemoveRecord(bool changed) const {
    if (UpdateJournal::RemoveLeft(installDir_)) return;
    const std::string text = Ansi(texts::kCannotKeepUndoRecord) + path_ + " : " + std::strerror(errno);
    if (changed) Fail(text);
    FailUnchanged(text);
  }

  const std::string installDir_, path_, trustedKey_;
  const InstallRoots roots_;
  PlacedFiles placed_;
  std::vector<std::pair<const JournalRecord*, std::string>> fileEntries_;  // and what taking each back changes
  // One bound for every library the repair runs to learn its registration.
  RegistrationProbe probe_;
  std::string runVersion_;  // the folder name of the run's version; "" when the record names none
  std::optional<ReleaseList> runList_;  // the signed list its folder keeps, when it verifies
  std::string before_;      // the version installed before the run; "" when unknown
  bool beforeFromRecord_ = false;  // the record noted it (else it is the one the store names)
  std::map<std::string, VersionFiles> files_;
  std::map<std::string, std::optional<HiveState>> registrations_;
};

}  // namespace

std::string TakeBack(PlacedFiles& placed, RegistryChanges& registry) {
  std::vector<std::string> left = registry.Undo();
  CutOffPoint("taking-back-files");
  for (std::string& entry : placed.Undo()) left.push_back(std::move(entry));
  if (left.empty()) return std::string();
  return Lines(Ansi(texts::kNotAllPutBack), left);
}

CutOffRun SettleCutOffRun(const std::string& installRoot, const std::string& systemDir,
                          const std::string& trustedKey) {
  const std::optional<UpdateJournal::Left> left = UpdateJournal::Read(installRoot);
  if (!left) return CutOffRun::None;
  if (left->tooLarge) FailUnchanged(Ansi(texts::kUndoRecordTooLarge) + UpdateJournal::PathFor(installRoot));
  if (!left->readable) FailUnchanged(Ansi(texts::kUndoRecordUnreadable) + UpdateJournal::PathFor(installRoot));
  CutOffRepair repair(installRoot, systemDir, trustedKey);
  repair.Check(left->records);
  return repair.Settle();
}

}  // namespace update
