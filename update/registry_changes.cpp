/*
 * Finds out what a registration does to HKEY_CLASSES_ROOT by reading the hive before and after it
 * and comparing the two, and can put that back. TrackClassesRoot drives this: ReadClassesRoot
 * takes both snapshots, ChangesSince compares them, and Take adds the result to values_, newKeys_
 * and removedKeys_. NoteValue adds single HKEY_LOCAL_MACHINE values to the same values_. Undo
 * works from these three containers and Keep empties them. Said stands apart: it parses a journal
 * record and touches no state of the object.
 */
#include "update/registry_changes.h"

#include <algorithm>
#include <cctype>


namespace update {

namespace {

namespace reg = platform::registry;

using HiveState = RegistryChanges::HiveState;
using KeyState = RegistryChanges::KeyState;

// The journal's records: a value noted, a registration begun (records of
// earlier versions carry the hive it found) and done (theirs, what it
// changed).
constexpr char kValueRecord[] = "value";
constexpr char kBegunRecord[] = "registering";
constexpr char kDoneRecord[] = "registered";
// Their parts.
constexpr char kKeyPart[] = "key";
constexpr char kValuePart[] = "val";
constexpr char kWasPart[] = "was";
constexpr char kNonePart[] = "none";
constexpr char kNewKeyPart[] = "new";
constexpr char kGoneKeyPart[] = "gone";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The folders of HKEY_CLASSES_ROOT that every registration goes through.
constexpr const char* kSharedFolders[] = {"appid", "clsid", "component categories", "interface", "typelib"};

bool SameValue(const std::optional<reg::Value>& a, const std::optional<reg::Value>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

void Read(const reg::Key& key, const std::string& path, HiveState& into) {
  // Enters the key even when it has no values, or ChangesSince would take an empty key for one
  // that does not exist.
  RegistryChanges::KeyIn(into, path);
  for (auto& [name, value] : key.Values()) RegistryChanges::PutValue(into, path, name, value);
  for (const std::string& sub : key.SubKeys()) {
    const std::string subPath = path.empty() ? sub : path + "\\" + sub;
    if (const std::optional<reg::Key> child = reg::Key::Open(reg::Hive::ClassesRoot, subPath))
      Read(*child, subPath, into);
  }
}

std::string Describe(reg::Hive hive, const std::string& key, const std::string& name) {
  return std::string(hive == reg::Hive::ClassesRoot ? "HKCR\\" : "HKLM\\") + key + "\\" + name;
}

// Appends one part for an absent value and three for a present one: a REG_DWORD gives "was", "4"
// and its four raw bytes. The bytes are copied by range, so zero bytes among them stay.
void AddValue(JournalRecord& record, const std::optional<reg::Value>& value) {
  if (!value) {
    record.push_back(kNonePart);
    return;
  }
  record.insert(record.end(), {kWasPart, std::to_string(value->type), std::string(value->data.begin(), value->data.end())});
}

// A value as a record keeps it: its type's number and its bytes.
bool ValueOf(const std::string& type, const std::string& data, reg::Value& value) {
  try {
    value.type = static_cast<uint32_t>(std::stoul(type));
  } catch (...) {
    return false;
  }
  value.data.assign(data.begin(), data.end());
  return true;
}

// Reads what AddValue wrote from `at` on; false when it does not read.
bool TakeValue(const JournalRecord& record, std::size_t& at, std::optional<reg::Value>& value) {
  if (at < record.size() && record[at] == kNonePart) {
    ++at;
    value.reset();
    return true;
  }
  if (at + 2 >= record.size() || record[at] != kWasPart) return false;
  reg::Value v;
  if (!ValueOf(record[at + 1], record[at + 2], v)) return false;
  value = std::move(v);
  at += 3;
  return true;
}

}  // namespace

RegistryChanges::HiveState RegistryChanges::ReadClassesRoot() {
  HiveState state;
  if (const std::optional<reg::Key> root = reg::Key::Open(reg::Hive::ClassesRoot, ""))
    Read(*root, "", state);
  return state;
}

RegistryChanges::KeyState& RegistryChanges::KeyIn(HiveState& hive, const std::string& path) {
  KeyState& state = hive[Lower(path)];
  // The first spelling seen is kept, and later ones that differ only in case reach the same entry.
  // The root's path stays empty, which is how ChangesSince knows it.
  if (state.path.empty()) state.path = path;
  return state;
}

void RegistryChanges::PutValue(HiveState& hive, const std::string& key, const std::string& name,
                               const reg::Value& value) {
  KeyIn(hive, key).values[Lower(name)] = {name, value};
}

// "CLSID\{A}\InprocServer32" has its first backslash at 5; "clsid" is a shared folder, so the cut
// is at the next backslash, giving "clsid\{a}". "Some.Doc\CurVer" gives "some.doc". Without a
// further backslash find returns npos and substr keeps the whole text.
std::string RegistryChanges::RegistrationOf(const std::string& key) {
  const std::string lower = Lower(key);
  const std::size_t first = lower.find('\\');
  const std::string top = lower.substr(0, first);
  if (std::none_of(std::begin(kSharedFolders), std::end(kSharedFolders), [&](const char* f) { return top == f; }))
    return top;
  if (first == std::string::npos) return std::string();
  return lower.substr(0, lower.find('\\', first + 1));
}

std::set<std::string> RegistryChanges::RegistrationsIn(const HiveState& hive) {
  std::set<std::string> registrations;
  for (const auto& [id, key] : hive)
    if (std::string own = RegistrationOf(id); !own.empty()) registrations.insert(std::move(own));
  return registrations;
}

std::optional<reg::Value> RegistryChanges::ValueIn(const HiveState& hive, const std::string& key,
                                                   const std::string& name) {
  const auto found = hive.find(Lower(key));
  if (found == hive.end()) return std::nullopt;
  const auto value = found->second.values.find(Lower(name));
  if (value == found->second.values.end()) return std::nullopt;
  return value->second.second;
}

void RegistryChanges::Write(const JournalRecord& record) {
  if (journal_) journal_->Append(record);
}

void RegistryChanges::Note(reg::Hive hive, const std::string& key, const std::string& name,
                           std::optional<reg::Value> before) {
  // The prefix keeps equal paths of the two hives apart. A line feed divides key and name because
  // value names may contain backslashes: key "a" with name "b\c" must not meet key "a\b" with name
  // "c".
  const std::string id = (hive == reg::Hive::ClassesRoot ? "r:" : "m:") + Lower(key) + "\n" + Lower(name);
  // try_emplace leaves an existing entry alone. If one registration changes a value from 1 to 2
  // and a later one from 2 to 3, the entry still says 1.
  values_.try_emplace(id, Entry{hive, key, name, std::move(before)});
}

RegistryChanges::Changes RegistryChanges::ChangesSince(const HiveState& before, const HiveState& after) {
  Changes changes;
  const KeyState none;
  auto inside = [](const std::vector<std::string>& outer, const std::string& id) {
    // The added backslash limits the match to real subkeys: with "foo" in the list, "foo\bar" is
    // inside and "foobar" is not.
    return std::any_of(outer.begin(), outer.end(), [&](const std::string& k) {
      const std::string key = Lower(k);
      return id == key || id.rfind(key + "\\", 0) == 0;
    });
  };
  // The map's order puts a key before its subkeys, since a prefix sorts first, so the top of a new
  // tree is met before the rest of it.
  for (const auto& [id, key] : after) {
    const auto was = before.find(id);
    // The hive's root is no key of its own to take away.
    if (was == before.end() && !key.path.empty()) {
      // Only the top key of a new tree is listed, and none of its values. Undo therefore counts on
      // DeleteKey to take everything below the key too.
      if (!inside(changes.newKeys, id)) changes.newKeys.push_back(key.path);
      continue;
    }
    const KeyState& priorKey = was == before.end() ? none : was->second;
    for (const auto& [name, value] : key.values) {
      const auto old = priorKey.values.find(name);
      std::optional<reg::Value> prior;
      if (old != priorKey.values.end()) prior = old->second.second;
      if (!SameValue(prior, value.second)) changes.values.push_back({reg::Hive::ClassesRoot, key.path, value.first, prior});
    }
  }
  for (const auto& [id, key] : before) {
    const auto now = after.find(id);
    // A key that went, empty or not, comes back as it was (its values
    // with it): every level of it, since an empty one holds nothing else.
    if (now == after.end() && !key.path.empty()) changes.removedKeys.push_back(key.path);
    // Changed values were listed by the loop above; this one adds those that are gone, with the
    // value they had.
    for (const auto& [name, value] : key.values)
      if (now == after.end() || !now->second.values.count(name))
        changes.values.push_back({reg::Hive::ClassesRoot, key.path, value.first, value.second});
  }
  return changes;
}

void RegistryChanges::Take(const Changes& changes) {
  for (const Entry& e : changes.values) Note(e.hive, e.key, e.name, e.before);
  newKeys_.insert(newKeys_.end(), changes.newKeys.begin(), changes.newKeys.end());
  removedKeys_.insert(removedKeys_.end(), changes.removedKeys.begin(), changes.removedKeys.end());
}

void RegistryChanges::TrackClassesRoot(const std::function<void()>& change, const std::string& library, bool last) {
  const HiveState before = ReadClassesRoot();
  const std::string lastText = last ? "1" : "0";
  // Written after the first snapshot and before the change: a run cut off inside `change` then
  // leaves a begun record with no done record after it.
  Write({kBegunRecord, lastText, library});
  auto noteDone = [&](bool succeeded) {
    // The differences are held for Undo before the record is written, so an Append that throws
    // does not lose them.
    Take(ChangesSince(before, ReadClassesRoot()));
    Write({kDoneRecord, succeeded ? lastText : "0"});
  };
  // What a failing registration wrote before it failed is noted too.
  try {
    change();
  } catch (...) {
    noteDone(false);
    throw;
  }
  // Outside the try block, so an exception thrown here does not run noteDone a second time.
  noteDone(true);
}

void RegistryChanges::NoteValue(const std::string& key, const std::string& name) {
  // One reading serves the record and the entry. It has to come before anything writes the value,
  // or the new value is noted as the old.
  const std::optional<reg::Value> now = reg::GetValue(reg::Hive::LocalMachine, key, name);
  JournalRecord record{kValueRecord, key, name};
  AddValue(record, now);
  Write(record);
  Note(reg::Hive::LocalMachine, key, name, now);
}

std::optional<RegistryChanges::RecordSays> RegistryChanges::Said(const JournalRecord& record) {
  using Kind = RecordSays::Kind;
  const std::string& kind = record[0];
  if (kind == kValueRecord) {
    // Parts 0 to 2 are the kind, the key and the name. A "none" value ends at 4 and a "was" value
    // at 6; `at` must then equal the size, so a record with trailing parts does not read.
    std::size_t at = 3;
    RecordSays says{Kind::VersionBefore, {}, {}, std::nullopt, {}, {}};
    if (record.size() < 4 || !TakeValue(record, at, says.value) || at != record.size()) return std::nullopt;
    says.key = record[1];
    says.name = record[2];
    return says;
  }
  if (kind == kBegunRecord) {
    if (record.size() < 3) return std::nullopt;
    // The hive the registration found, which records of earlier versions
    // carry: read as such, never used.
    bool inKey = false;
    // A key takes 2 parts and a value 4, and a value before any key is refused. With one key and
    // one value after the library, `at` goes from 3 to 5 to 9, the record's size.
    for (std::size_t at = 3; at < record.size();) {
      if (record[at] == kKeyPart && at + 1 < record.size()) {
        inKey = true;
        at += 2;
      } else if (record[at] == kValuePart && inKey && at + 3 < record.size()) {
        reg::Value value;
        if (!ValueOf(record[at + 2], record[at + 3], value)) return std::nullopt;
        at += 4;
      } else {
        return std::nullopt;
      }
    }
    return RecordSays{Kind::RegistrationBegun, {}, {}, std::nullopt, record[2], {}};
  }
  if (kind == kDoneRecord) {
    if (record.size() < 2) return std::nullopt;
    RecordSays says{Kind::RegistrationEnded, {}, {}, std::nullopt, {}, {}};
    for (std::size_t at = 2; at < record.size();) {
      if (record[at] == kValuePart && at + 2 < record.size()) {
        says.keys.push_back(record[at + 1]);
        at += 3;
        // Parsed only to move `at` past it and to refuse a record that does not read; the value
        // itself is dropped.
        std::optional<reg::Value> before;
        if (!TakeValue(record, at, before)) return std::nullopt;
      } else if ((record[at] == kNewKeyPart || record[at] == kGoneKeyPart) && at + 1 < record.size()) {
        says.keys.push_back(record[at + 1]);
        at += 2;
      } else {
        return std::nullopt;
      }
    }
    return says;
  }
  return std::nullopt;
}

std::vector<std::string> RegistryChanges::Undo() {
  // One change of the store: a run stopped while putting back leaves the
  // registration of the run or the one before it, never a mix.
  reg::Change([this](reg::Edit& edit) {
    // Keys the run added go first: one it removed and a later registration
    // added again is then made anew with its values as they were.
    for (const std::string& key : newKeys_) edit.DeleteKey(reg::Hive::ClassesRoot, key);
    // Each removed level is listed in its own right, so keys without values come back too. This
    // precedes the values, which are written into these keys.
    for (const std::string& key : removedKeys_) edit.CreateKey(reg::Hive::ClassesRoot, key);
    for (const auto& [id, entry] : values_) {
      if (SameValue(edit.GetValue(entry.hive, entry.key, entry.name), entry.before)) continue;
      if (entry.before)
        edit.SetValue(entry.hive, entry.key, entry.name, *entry.before);
      else
        edit.DeleteValue(entry.hive, entry.key, entry.name);
    }
    return true;
  });
  // What the store holds now tells what could not be put back.
  std::vector<std::string> notPutBack;
  for (const auto& [id, entry] : values_)
    if (!SameValue(reg::GetValue(entry.hive, entry.key, entry.name), entry.before))
      notPutBack.push_back(Describe(entry.hive, entry.key, entry.name));
  for (const std::string& key : newKeys_)
    if (reg::KeyExists(reg::Hive::ClassesRoot, key)) notPutBack.push_back(Describe(reg::Hive::ClassesRoot, key, ""));
  for (const std::string& key : removedKeys_)
    if (!reg::KeyExists(reg::Hive::ClassesRoot, key))
      notPutBack.push_back(Describe(reg::Hive::ClassesRoot, key, ""));
  Keep();
  return notPutBack;
}

void RegistryChanges::Keep() {
  values_.clear();
  newKeys_.clear();
  removedKeys_.clear();
}

}  // namespace update
