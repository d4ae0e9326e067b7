#pragma once
// The Windows registry as this system uses it, over a file-backed store.
//
// The store is one JSON file (path in TUVAK_REGISTRY, default
// /etc/tuvak/registry.json) holding the hives HKLM and HKCR. Key paths use
// backslashes and match without regard to case, as on Windows. Values are
// typed; REG_SZ texts are kept as UTF-8 in the file and handed out as the
// ANSI (936) bytes plus a terminating zero, as RegQueryValueExA gives them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

namespace platform::registry {

enum class Hive { LocalMachine, ClassesRoot };

enum ValueType : uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kMultiSz = 7,
  kQword = 11,
};

struct Value {
  uint32_t type = kNone;
  std::vector<uint8_t> data;  // the bytes the ANSI API returns; data.size() is the value's size

  static Value String(std::string_view ansi, uint32_t type = kSz);
  static Value Dword(uint32_t v);
  // The text of a string value (up to its first zero byte).
  std::string Text() const;
};

// The path of the store file.
std::string StorePath();

// An open key: a snapshot of the key taken when it was opened. Closing is the
// destructor; OpenKeyCount() lets tests see that none is left open.
class Key {
 public:
  static std::optional<Key> Open(Hive hive, std::string_view path);
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  std::optional<Value> Query(std::string_view name) const;
  std::vector<std::string> SubKeys() const;
  std::vector<std::pair<std::string, Value>> Values() const;

 private:
  struct Impl;
  explicit Key(Impl* impl);
  Impl* impl_;
};

int OpenKeyCount();

// Convenience reads that open and close the key.
std::optional<Value> GetValue(Hive hive, std::string_view path, std::string_view name);
bool KeyExists(Hive hive, std::string_view path);

// Why the store file cannot be read (it does not parse, cannot be opened, its
// name holds no plain file, or is a link loop); empty when it reads or is
// absent. Reads of a damaged store find no keys. A reader never waits on
// what its name holds: a FIFO there is refused without waiting for a writer.
std::string StoreProblem();

// Writes create missing keys. A writer holds the store file itself locked
// from its reading of the store until its copy has replaced it, so that no
// other writer changes the store meanwhile, even when the lock file beside
// it is removed or replaced by another file. (It takes the lock file
// first, for writers of earlier versions: made only beside a store that
// parses, or none; where its name holds no plain file, the write fails.)
// It replaces the store atomically, makes a missing one only where still
// none is, and removes the copies that writers killed while they replaced
// it left beside it. Names match without regard to case; of two members
// that differ only in case (a store edited by hand), reads and writes take
// the same one, so that the next read finds what was written. They return
// false when the store cannot be written; a store that does not parse is
// never written over, nor is a store that its reader could not read back.
// LastWriteProblem() tells why the calling thread's last failed write
// failed (empty when it only found nothing to delete).
// A store path that is a symbolic link is written where the link leads (its
// lock file and copies lie beside that file). Anywhere on the store's path,
// its folders as its own name, a writer follows only links that belong to
// root or to its own user; another user's link refuses the write, saying
// whose it is, with nothing written, and a loop of links is refused as one. Written by root, the store
// keeps its owner, and a store or lock file it makes takes the owner of the
// store, or of its folder while there is none, so that the user the site
// gave them to can still write.
bool SetValue(Hive hive, std::string_view path, std::string_view name, const Value& value);
bool DeleteValue(Hive hive, std::string_view path, std::string_view name);
bool DeleteKey(Hive hive, std::string_view path);  // with its subkeys
std::string LastWriteProblem();
// The most levels below its hive at which a key can be stored: the reader
// refuses a store nested deeper, so a write never makes one.
std::size_t MaxKeyDepth();
// Why no change of the store can be written now: its path holds no store,
// its lock cannot be had, it does not parse, or its folder takes no new
// file; empty when a change could be written. For a caller that learns only
// that a change made elsewhere failed: a server library's registration
// writes through the library's own copy of this code, whose
// LastWriteProblem() its caller cannot see. Changes nothing in the store.
std::string WhyNoChangeCanBeWritten();

// Several changes made as one change of the store, so that a reader, or a
// writer stopped part-way, never meets half of them (a registration).
// Change() reads the store once under the lock, lets `edit` change it in
// memory and writes it once, or not at all: when `edit` returns false or
// throws, or when the store cannot be read or written. (Where there was no
// store and another writer makes one meanwhile, `edit` is run again, on
// that one.) A change that leaves
// the store as it was writes nothing. The edit's reads see its own changes.
// A key deeper than the store's reader reads back (MaxKeyDepth() levels
// below its hive) refuses the whole change, and LastWriteProblem() says so.
class Edit;
bool Change(const std::function<bool(Edit&)>& edit);

class Edit {
 public:
  bool KeyExists(Hive hive, std::string_view path) const;
  std::optional<Value> GetValue(Hive hive, std::string_view path, std::string_view name) const;
  // A key with neither subkeys nor values (false when there is no key).
  bool IsEmptyKey(Hive hive, std::string_view path) const;
  void CreateKey(Hive hive, std::string_view path);  // with the missing keys above it
  void SetValue(Hive hive, std::string_view path, std::string_view name, const Value& value);
  bool DeleteValue(Hive hive, std::string_view path, std::string_view name);  // false: there was none
  bool DeleteKey(Hive hive, std::string_view path);  // with its subkeys; false: there was none

 private:
  friend bool Change(const std::function<bool(Edit&)>& edit);
  explicit Edit(Json::Value& root) : root_(root) {}
  Json::Value& root_;
};

// Whether this process counts as 32-bit code on 64-bit Windows (WOW64).
// Always false unless TUVAK_WOW64 is "1" (for tests of the redirected paths).
bool IsWow64Process();
// The key below HKLM that holds this system's configuration sections:
// "SOFTWARE\Tuvak\", or "SOFTWARE\Wow6432Node\Tuvak\" for a WOW64 process.
std::string ConfigurationRoot();

// "HKLM" / "HKEY_LOCAL_MACHINE" / "HKCR" / "HKEY_CLASSES_ROOT" to a hive.
std::optional<Hive> ParseHive(std::string_view name);
const char* TypeName(uint32_t type);
std::optional<uint32_t> ParseTypeName(std::string_view name);

}  // namespace platform::registry
