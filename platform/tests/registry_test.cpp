#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/lock_file.h"
#include "platform/testing/file_replacements.h"
#include "platform/testing/many_names.h"
#include "platform/testing/memory_bounds.h"
#include "platform/testing/other_users.h"
#include "platform/testing/scoped_env.h"

namespace reg = platform::registry;
using platform::testing::ScopedEnv;
using platform::testing::TempWorld;
using platform::testing::OutsiderHoldingLocks;
using platform::testing::RunAs;

TEST(Registry, MissingStoreHasNoKeys) {
  TempWorld w;
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy"));
  EXPECT_FALSE(reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "X"));
}

TEST(Registry, StringValuesAreAnsiBytesWithTheirSize) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "Name",
                            reg::Value::String("\xD6\xD0\xCE\xC4")));
  auto v = reg::GetValue(reg::Hive::LocalMachine, "software\\TUVAK\\pharmecy", "NAME");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, reg::kSz);
  EXPECT_EQ(v->data.size(), 5u);  // four bytes and the terminating zero
  EXPECT_EQ(v->Text(), "\xD6\xD0\xCE\xC4");
  // The file keeps readable UTF-8.
  std::ifstream in(w.dir() / "registry.json");
  std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(file.find("中文"), std::string::npos);
}

TEST(Registry, TypedValuesAndDeletion) {
  TempWorld w;
  const char* key = "SOFTWARE\\Tuvak\\Config";
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "D", reg::Value::Dword(0x01020304)));
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "E", reg::Value::String("%PATH%", reg::kExpandSz)));
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "Empty", reg::Value::String("")));
  auto d = reg::GetValue(reg::Hive::LocalMachine, key, "D");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, reg::kDword);
  EXPECT_EQ(d->data, (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, key, "E")->type, reg::kExpandSz);
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, key, "Empty")->data.size(), 1u);
  // Setting a name in another case replaces the value, it does not add one.
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "d", reg::Value::Dword(7)));
  auto k = reg::Key::Open(reg::Hive::LocalMachine, key);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Values().size(), 3u);
  EXPECT_TRUE(reg::DeleteValue(reg::Hive::LocalMachine, key, "E"));
  EXPECT_FALSE(reg::DeleteValue(reg::Hive::LocalMachine, key, "E"));
  EXPECT_TRUE(reg::DeleteKey(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, key));
}

TEST(Registry, HivesAreSeparate) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy\\CLSID", "", reg::Value::String("{x}")));
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "TuvakRx.Pharmecy"));
}

TEST(Registry, OpenKeysAreCountedAndClosed) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  int before = reg::OpenKeyCount();
  {
    auto k = reg::Key::Open(reg::Hive::LocalMachine, "A");
    EXPECT_EQ(reg::OpenKeyCount(), before + 1);
  }
  EXPECT_EQ(reg::OpenKeyCount(), before);
}

TEST(Registry, ChangesByAnotherWriterAreSeen) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "A", "v")->Text(), "1");
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("22")));
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "A", "v")->Text(), "22");
}

TEST(Registry, CorruptStoreReadsAsEmpty) {
  TempWorld w;
  std::ofstream(w.dir() / "registry.json") << "{ not json";
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "A"));
}

TEST(Registry, Wow64SwitchIsOffUnlessSet) {
  {
    ScopedEnv e("TUVAK_WOW64", "0");
    EXPECT_FALSE(reg::IsWow64Process());
  }
  ScopedEnv e("TUVAK_WOW64", "1");
  EXPECT_TRUE(reg::IsWow64Process());
}

// A store file that is there but is not a store: reads find nothing and say
// why, writes leave the file as it was, and nothing throws.
TEST(Registry, DamagedStoreIsReportedAndNeverOverwritten) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string damaged[] = {
      "{\"HKLM\": {\"keys\": {\"SOFTWARE\": {\"keys\": {\"Tuvak\"",  // half written
      "{\"HKLM\":" + deep + "}",                                        // nested past the parser's limit
      "[1, 2]",                                                          // not an object
  };
  for (const auto& text : damaged) {
    TempWorld w;
    const auto file = w.dir() / "registry.json";
    { std::ofstream(file, std::ios::binary) << text; }
    EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak"));
    EXPECT_NE(reg::StoreProblem().find("does not parse"), std::string::npos) << text.substr(0, 40);
    EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak", "X", reg::Value::String("1")));
    EXPECT_NE(reg::LastWriteProblem().find("does not parse"), std::string::npos);
    EXPECT_FALSE(reg::DeleteKey(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak"));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
    // Nothing is made beside a file that is not a store.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir()), {}), 1) << text.substr(0, 40);
  }
}

// Entries of the wrong shape inside a store that parses read as nothing and
// fail a write instead of throwing out of the caller.
TEST(Registry, WrongShapedEntriesDoNotThrow) {
  TempWorld w;
  {
    std::ofstream(w.dir() / "registry.json")
        << R"({"HKLM": {"keys": {"A": {"values": {"V": [1], "W": {"type": "REG_DWORD", "data": "x"}}}, "B": 5}}})";
  }
  EXPECT_TRUE(reg::StoreProblem().empty());
  auto v = reg::GetValue(reg::Hive::LocalMachine, "A", "V");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, reg::kNone);
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "A", "W")->type, reg::kNone);
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "B\\C"));
  EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "B\\C", "X", reg::Value::Dword(1)));
}

// Entries written by hand: the type's name in any case or left out (a
// string), data of another JSON kind read as its text.
TEST(Registry, HandWrittenEntriesReadAsTheirShapeSays) {
  TempWorld w;
  {
    std::ofstream(w.dir() / "registry.json", std::ios::binary) << R"({"HKLM": {"keys": {"A": {"values": {
        "text": {"type": "REG_SZ", "data": "text"},
        "untyped": {"data": "text"},
        "lower": {"type": "reg_expand_sz", "data": "x"},
        "number": {"type": "REG_SZ", "data": 5},
        "flag": {"type": "REG_SZ", "data": true},
        "chinese": {"type": "REG_SZ", "data": "中文"},
        "nodata": {"type": "REG_SZ"},
        "numbertype": {"type": 5, "data": "0a0b"},
        "binary": {"type": "REG_BINARY", "data": "0a0b"}}}}}})";
  }
  const std::string zero(1, '\0');
  const struct {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"text", reg::kSz, "text" + zero},
      {"untyped", reg::kSz, "text" + zero},
      {"lower", reg::kExpandSz, "x" + zero},
      {"number", reg::kSz, "5" + zero},
      {"flag", reg::kSz, "true" + zero},
      {"chinese", reg::kSz, "\xD6\xD0\xCE\xC4" + zero},
      {"nodata", reg::kSz, zero},
      {"numbertype", reg::kNone, "\x0a\x0b"},
      {"binary", reg::kBinary, "\x0a\x0b"},
  };
  for (const auto& c : cases) {
    const auto v = reg::GetValue(reg::Hive::LocalMachine, "A", c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->type, c.type) << c.name;
    EXPECT_EQ(std::string(v->data.begin(), v->data.end()), c.data) << c.name;
  }
}

TEST(Registry, AStoreThatCannotBeReadIsReported) {
  TempWorld w;
  std::filesystem::create_directory(w.dir() / "registry.json");  // there, but not a file
  EXPECT_FALSE(reg::StoreProblem().empty());
  EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "X", reg::Value::Dword(1)));
}

namespace {

void WriteStoreFile(const std::filesystem::path& file, const std::string& value) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << R"({"HKLM": {"keys": {"A": {"values": {"v": {"type": "REG_SZ", "data": ")" << value << R"("}}}}}})";
}

void SetModified(const std::filesystem::path& file, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
}

std::string ReadV() {
  auto v = reg::GetValue(reg::Hive::LocalMachine, "A", "v");
  return v ? v->Text() : "(none)";
}

}  // namespace

// Another program rewrites the store in place or replaces it: same size,
// within the same second. The next read sees the new text.
TEST(Registry, AnOutsideChangeWithinTheSameSecondIsSeen) {
  TempWorld w;
  const auto file = w.dir() / "registry.json";
  WriteStoreFile(file, "1");
  SetModified(file, 1700000000, 100);
  EXPECT_EQ(ReadV(), "1");
  WriteStoreFile(file, "2");  // in place: same inode, same size
  SetModified(file, 1700000000, 200);
  EXPECT_EQ(ReadV(), "2");
  // Replaced by a rename, with the very same modification time.
  const auto other = w.dir() / "registry.json.new";
  WriteStoreFile(other, "3");
  SetModified(other, 1700000000, 200);
  std::filesystem::rename(other, file);
  EXPECT_EQ(ReadV(), "3");
}

// A key opened earlier keeps what it saw; our own write is read at once.
TEST(Registry, OurOwnWriteIsReadAtOnceAndOpenKeysKeepTheirSnapshot) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  auto before = reg::Key::Open(reg::Hive::LocalMachine, "A");
  ASSERT_TRUE(before);
  for (const char* value : {"2", "3", "4"}) {
    ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String(value)));
    EXPECT_EQ(ReadV(), value);
  }
  ASSERT_TRUE(reg::DeleteValue(reg::Hive::LocalMachine, "A", "v"));
  EXPECT_EQ(ReadV(), "(none)");
  EXPECT_EQ(before->Query("v")->Text(), "1");
}

// A good store that another program then damages: reads find nothing and
// say why, writes fail and leave it; once mended, it reads again.
TEST(Registry, AStoreDamagedAfterAGoodOneIsNoticed) {
  TempWorld w;
  const auto file = w.dir() / "registry.json";
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  EXPECT_EQ(ReadV(), "1");
  EXPECT_TRUE(reg::StoreProblem().empty());
  const std::string half = R"({"HKLM": {"keys": {"A": {"values": {"v": {"type": "REG_SZ", "data": "1"}}})";
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << half; }
  EXPECT_EQ(ReadV(), "(none)");
  EXPECT_NE(reg::StoreProblem().find("does not parse"), std::string::npos);
  EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("2")));
  {
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), half);
  }
  WriteStoreFile(file, "5");
  EXPECT_EQ(ReadV(), "5");
  EXPECT_TRUE(reg::StoreProblem().empty());
}

// Threads reading while another writes see one value or the other, whole.
TEST(Registry, ReadsFromManyThreadsDuringWrites) {
  TempWorld w;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("first")));
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done) {
        const std::string v = ReadV();
        if (v != "first" && v != "second") ++odd;
      }
    });
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String(i % 2 ? "first" : "second")));
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(odd, 0);
}

// Several changes as one: the edit reads its own changes and the store is
// written once; an edit that is refused, or changes nothing, writes nothing.
TEST(Registry, AnEditIsOneWriteOfTheStoreOrNone) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "Old\\Sub", "v", reg::Value::String("1")));
  platform::testing::FileReplacements writes(w.dir() / "registry.json");
  ASSERT_TRUE(reg::Change([&](reg::Edit& e) {
    EXPECT_TRUE(e.DeleteKey(hklm, "old"));
    EXPECT_FALSE(e.KeyExists(hklm, "Old\\Sub"));
    EXPECT_FALSE(e.DeleteKey(hklm, "Old"));
    e.CreateKey(hklm, "New\\Empty");
    EXPECT_TRUE(e.IsEmptyKey(hklm, "new\\empty"));
    e.SetValue(hklm, "New", "a", reg::Value::String("x"));
    e.SetValue(hklm, "New", "b", reg::Value::Dword(2));
    EXPECT_EQ(e.GetValue(hklm, "NEW", "A")->Text(), "x");
    EXPECT_TRUE(e.DeleteValue(hklm, "New", "b"));
    EXPECT_FALSE(e.DeleteValue(hklm, "New", "b"));
    EXPECT_FALSE(e.IsEmptyKey(hklm, "New"));
    return true;
  }));
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_FALSE(reg::KeyExists(hklm, "Old"));
  EXPECT_TRUE(reg::KeyExists(hklm, "New\\Empty"));
  EXPECT_EQ(reg::GetValue(hklm, "New", "a")->Text(), "x");
  EXPECT_FALSE(reg::GetValue(hklm, "New", "b"));

  EXPECT_FALSE(reg::Change([&](reg::Edit& e) {
    e.DeleteKey(hklm, "New");
    return false;
  }));
  EXPECT_TRUE(reg::LastWriteProblem().empty());
  EXPECT_TRUE(reg::Change([&](reg::Edit& e) {
    e.SetValue(hklm, "New", "a", reg::Value::String("x"));
    return true;
  }));
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_TRUE(reg::KeyExists(hklm, "New\\Empty"));
}

// A store path that names no plain file is refused before anything is made
// beside it (no lock file next to a folder, which may be the root's
// neighbour), and is left as it is.
TEST(Registry, AStorePathThatIsNoFileIsRefusedBeforeAnythingIsMade) {
  TempWorld w;
  const std::filesystem::path folder = w.dir() / "folder";
  std::filesystem::create_directory(folder);
  std::vector<std::filesystem::path> paths = {folder};
  const std::filesystem::path device = w.dir() / "device";  // as /dev/null
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) paths.push_back(device);
  for (const auto& path : paths) {
    ScopedEnv store("TUVAK_REGISTRY", path.string());
    EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1"))) << path;
    EXPECT_EQ(reg::LastWriteProblem().rfind(path.string() + " is ", 0), 0u) << reg::LastWriteProblem();
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".locks")) << path;
    EXPECT_EQ(reg::StoreProblem().rfind(path.string() + " is ", 0), 0u) << reg::StoreProblem();
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  if (paths.size() > 1) {
    EXPECT_TRUE(std::filesystem::is_character_file(device));
  }
}

namespace {

std::string KeyOfDepth(std::size_t levels) {
  std::string key = "K";
  for (std::size_t i = 1; i < levels; ++i) key += "\\K";
  return key;
}

}  // namespace

// The deepest key the store holds takes a value of every shape, and the store
// reads back (in a reader that has not seen the write); a key one level
// deeper is refused, and the store is left as it was.
TEST(Registry, AKeyDeeperThanTheReaderReadsBackIsRefused) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  const std::string deepest = KeyOfDepth(reg::MaxKeyDepth());
  reg::Value list;
  list.type = reg::kMultiSz;
  list.data = {'a', 0, 'b', 0, 0};
  ASSERT_TRUE(reg::SetValue(hklm, deepest, "list", list)) << reg::LastWriteProblem();
  ASSERT_TRUE(reg::SetValue(hklm, deepest, "text", reg::Value::String("x"))) << reg::LastWriteProblem();
  const auto store = w.dir() / "registry.json";
  std::ifstream in(store, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});

  const std::string refused = "the key is " + std::to_string(reg::MaxKeyDepth() + 1) + " levels deep";
  EXPECT_FALSE(reg::SetValue(hklm, deepest + "\\K", "text", reg::Value::String("x")));
  EXPECT_EQ(reg::LastWriteProblem().rfind(refused, 0), 0u) << reg::LastWriteProblem();
  EXPECT_FALSE(reg::Change([&](reg::Edit& e) {
    e.SetValue(hklm, "Shallow", "v", reg::Value::Dword(1));
    e.CreateKey(hklm, deepest + "\\K");
    return true;
  }));
  EXPECT_EQ(reg::LastWriteProblem().rfind(refused, 0), 0u) << reg::LastWriteProblem();
  std::ifstream again(store, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);

  // A copy of the store under another name is read afresh.
  const auto copy = w.dir() / "copy.json";
  std::filesystem::copy_file(store, copy);
  ScopedEnv other("TUVAK_REGISTRY", copy.string());
  EXPECT_EQ(reg::StoreProblem(), "");
  const auto read = reg::GetValue(hklm, deepest, "list");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data, list.data);
  EXPECT_EQ(reg::GetValue(hklm, deepest, "text")->Text(), "x");
}

// Each writer removes, under the store's lock, the whole copies that writers
// killed while they replaced the store left beside it; a copy that a writer
// holding the lock is still making stays until it is done.
TEST(Registry, CopiesLeftByKilledWritersAreRemovedByTheNextWriter) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "A", "v", reg::Value::String("1")));
  const auto store = w.dir() / "registry.json";
  const std::vector<std::string> left = {"registry.json.tmpAbc123", "registry.json.tmpzZ9_-x", "registry.json.tmp"};
  const std::vector<std::string> others = {"registry.json.tmpAbc1234", "other.json.tmpAbc123", "registry.json.lock"};
  for (const auto& name : left) std::ofstream(w.dir() / name) << "{}";
  for (const auto& name : others)
    if (!std::filesystem::exists(w.dir() / name)) std::ofstream(w.dir() / name) << "{}";

  std::optional<platform::LockFile> lock(std::in_place, store.string() + ".locks");
  std::optional<platform::LockFile::Hold> held(lock->Take(0, std::chrono::milliseconds(0)));
  ASSERT_TRUE(*held);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    written = reg::SetValue(hklm, "A", "v", reg::Value::String("2"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(written);
  for (const auto& name : left) EXPECT_TRUE(std::filesystem::exists(w.dir() / name)) << name;
  held.reset();
  writer.join();
  EXPECT_TRUE(written);
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(w.dir() / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(w.dir() / name)) << name;
  EXPECT_EQ(ReadV(), "2");
}

// A writer in a store folder where very many names lie (whoever may write
// the folder may lay any number) removes the copies killed writers left
// there, and its memory does not grow with the names: it keeps none of
// them.
TEST(Registry, AWriterAmongVeryManyNamesRemovesTheLeftCopiesInLittleMemory) {
  constexpr int kManyNames = 60000;
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "A", "v", reg::Value::String("1")));
  ASSERT_TRUE(platform::testing::LayManyNames(w.dir(), kManyNames));
  const std::vector<std::string> left = {"registry.json.tmpAbc123", "registry.json.tmpzZ9_-x"};
  for (const auto& name : left) std::ofstream(w.dir() / name) << "{}";

  const platform::testing::PeakMemoryGrowth memory;
  EXPECT_TRUE(reg::SetValue(hklm, "A", "v", reg::Value::String("2")));
  EXPECT_LT(memory.KiB(), 8 * 1024);
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(w.dir() / name)) << name;
  EXPECT_EQ(ReadV(), "2");
  // The store, its lock file and the names laid.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir()), {}), kManyNames + 2);
}

// A file laid at the store's name far larger than any store (sparse, it
// costs whoever may write the store's folder nothing) is refused by the
// library's readers and writers from its size alone, before any of it is
// read: reads find nothing and say why, a write writes nothing, and the
// reader's memory does not grow with the file. A store right at the bound
// still reads.
TEST(Registry, AStoreFileLargerThanAnyStoreIsRefusedUnread) {
  const std::uintmax_t kLimit = 4u << 20;
  struct Case {
    const char* name;
    std::uintmax_t size;
    bool refused;
  };
  const Case cases[] = {{"1 GiB", std::uintmax_t(1) << 30, true}, {"one byte past the bound", kLimit + 1, true},
                        {"right at the bound", kLimit, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld w;
    const auto store = w.dir() / "registry.json";
    const std::string text = R"({"HKLM": {"keys": {"A": {"values": {"v": {"type": "REG_SZ", "data": "1"}}}}}})";
    // A store, then blanks (which parse) up to its size, or a hole beyond
    // twice the bound.
    const std::uintmax_t written = std::min(c.size, 2 * kLimit);
    { std::ofstream(store, std::ios::binary) << text << std::string(written - text.size(), ' '); }
    std::filesystem::resize_file(store, c.size);
    const platform::testing::PeakMemoryGrowth memory;
    if (!c.refused) {
      EXPECT_EQ(ReadV(), "1");
      EXPECT_EQ(reg::StoreProblem(), "");
      continue;
    }
    const std::string says = store.string() + " is larger than a store can be: " + std::to_string(c.size) +
                             " bytes, where a store is read up to 4194304";
    EXPECT_FALSE(reg::GetValue(reg::Hive::LocalMachine, "A", "v"));
    EXPECT_EQ(reg::StoreProblem(), says);
    EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("2")));
    EXPECT_EQ(reg::LastWriteProblem(), says);
    EXPECT_LT(memory.KiB(), 32 * 1024);
    EXPECT_EQ(std::filesystem::file_size(store), c.size);
  }
}

// A change after which the store would be larger than its readers read is
// refused before anything is written: written, it would leave every
// setting unread. The store stays as it was, and reads.
TEST(Registry, AChangeThatWouldMakeTheStoreLargerThanItIsReadIsRefused) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "A", "v", reg::Value::String("1")));
  const auto store = w.dir() / "registry.json";
  std::ifstream in(store, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});

  EXPECT_FALSE(reg::SetValue(hklm, "A", "big", reg::Value::String(std::string(4u << 20, 'x'))));
  EXPECT_EQ(reg::LastWriteProblem().rfind("the change would make the store ", 0), 0u) << reg::LastWriteProblem();
  EXPECT_NE(reg::LastWriteProblem().find(" bytes long; a store is read up to 4194304 bytes"), std::string::npos)
      << reg::LastWriteProblem();
  std::ifstream again(store, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
  EXPECT_EQ(ReadV(), "1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir()), {}), 2);  // the store and its lock file
}

namespace {

// What takes the lock file's place while a writer is changing the store.
struct LockFileFate {
  const char* name;
  void (*befall)(const std::filesystem::path& lock);
  bool storeThere = true;  // false: the writers make the store
};

void PrintTo(const LockFileFate& fate, std::ostream* os) { *os << fate.name; }

class RegistryLockFileTakenAway : public ::testing::TestWithParam<LockFileFate> {};

void RemoveLockFile(const std::filesystem::path& lock) { std::filesystem::remove(lock); }

}  // namespace

// A writer is inside its change of the store (it has read the store and is
// writing its copy) when the lock file beside the store is removed or
// replaced. Another writer may take the lock file at the name now, but the
// first does not write its change over the other's: it finds its lock file
// gone, takes the one there now and makes its change again to what the
// store holds then, so both changes are kept and acknowledged.
TEST_P(RegistryLockFileTakenAway, LosesNoValueAndLeavesTheWritersCopy) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  if (GetParam().storeThere) {
    ASSERT_TRUE(reg::SetValue(hklm, "A", "before", reg::Value::String("0")));
  }
  const std::filesystem::path store = w.dir() / "registry.json";
  const std::filesystem::path copy = w.dir() / "registry.json.tmpQ7x2Lm";

  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool firstWritten = false;
  std::thread first([&] {
    bool entered = false;
    firstWritten = reg::Change([&](reg::Edit& e) {
      e.SetValue(hklm, "A", "first", reg::Value::String("1"));
      if (entered) return true;
      entered = true;
      // The copy of the changed store, as the writer makes it.
      std::ofstream(copy) << "{}";
      inside.set_value();
      released.wait();
      std::error_code ignored;
      std::filesystem::remove(copy, ignored);
      return true;
    });
  });
  inside.get_future().wait();
  GetParam().befall(store.string() + ".locks");

  std::atomic<bool> secondDone{false};
  bool secondWritten = false;
  std::string secondProblem;
  std::thread second([&] {
    secondWritten = reg::SetValue(hklm, "A", "second", reg::Value::String("2"));
    secondProblem = reg::LastWriteProblem();
    secondDone = true;
  });
  // Time for the second writer to have written.
  for (int i = 0; i < 30 && !secondDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  release.set_value();
  first.join();
  second.join();

  EXPECT_TRUE(firstWritten) << reg::LastWriteProblem();
  EXPECT_TRUE(secondWritten) << secondProblem;
  const auto read = [&](const char* name) {
    const auto v = reg::GetValue(hklm, "A", name);
    return v ? v->Text() : "(none)";
  };
  if (GetParam().storeThere) {
    EXPECT_EQ(read("before"), "0");
  }
  EXPECT_EQ(read("first"), "1");
  EXPECT_EQ(read("second"), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLockFileTakenAway,
    ::testing::Values(
        LockFileFate{"Removed", RemoveLockFile},
        LockFileFate{"ReplacedByAFile",
                     [](const std::filesystem::path& lock) {
                       const std::filesystem::path other = lock.string() + ".new";
                       std::ofstream(other) << "";
                       std::filesystem::rename(other, lock);
                     }},
        // Both find no store: the second makes it while the first is still
        // changing none, and the first then changes the one made.
        LockFileFate{"RemovedBeforeTheStoreIsMade", RemoveLockFile, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer's lock file is removed while it makes its copy of the store,
// every time it makes one (as it is, again and again, where the copy takes
// longer to write than the lock file stays): the copy is put in place all
// the same, under the lock file at the name then, since no other writer
// changed the store meanwhile.
TEST(Registry, AWriterWhoseLockFileIsRemovedWhileEachCopyIsMadeStillPutsItInPlace) {
  TempWorld w;
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "A", "before", reg::Value::String("0")));
  const std::filesystem::path lock = (w.dir() / "registry.json").string() + ".locks";
  int copies = 0;
  const bool written = reg::Change([&](reg::Edit& e) {
    ++copies;
    e.SetValue(hklm, "A", "value", reg::Value::String("1"));
    std::filesystem::remove(lock);
    return true;
  });
  EXPECT_TRUE(written) << reg::LastWriteProblem();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(reg::GetValue(hklm, "A", "value").value_or(reg::Value::String("(none)")).Text(), "1");
  EXPECT_EQ(reg::GetValue(hklm, "A", "before").value_or(reg::Value::String("(none)")).Text(), "0");
}

namespace {

// A store whose own members ("keys", "values") or names are written in
// another case than this system writes them, by hand or by another tool.
struct CaseWrite {
  const char* name;
  std::string store;  // HKLM\SOFTWARE\Tuvak
  bool (*write)();
  std::string (*read)();  // what the write changed, as a read answers it
  std::string answer;
};

void PrintTo(const CaseWrite& c, std::ostream* os) { *os << c.name; }

class RegistryMembersInAnotherCase : public ::testing::TestWithParam<CaseWrite> {};

const char kPharmecy[] = "SOFTWARE\\Tuvak\\Pharmecy";

bool SetDrugStoreId() {
  return reg::SetValue(reg::Hive::LocalMachine, kPharmecy, "DrugStoreID", reg::Value::String("99999999999"));
}
bool DeleteDrugStoreId() { return reg::DeleteValue(reg::Hive::LocalMachine, kPharmecy, "DrugStoreID"); }
std::string ReadDrugStoreId() {
  const auto v = reg::GetValue(reg::Hive::LocalMachine, kPharmecy, "DrugStoreID");
  return v ? v->Text() : "(none)";
}
bool DeleteSubKey() { return reg::DeleteKey(reg::Hive::LocalMachine, std::string(kPharmecy) + "\\Sub"); }
std::string ReadSubKey() {
  return reg::KeyExists(reg::Hive::LocalMachine, std::string(kPharmecy) + "\\Sub") ? "there" : "(none)";
}

std::string Text(const char* text) { return R"({"type": "REG_SZ", "data": ")" + std::string(text) + "\"}"; }

// HKLM\SOFTWARE\Tuvak\Pharmecy with the values and subkeys given, in the
// members named.
std::string Pharmecy(const std::string& members) {
  return R"({"HKLM": {"keys": {"SOFTWARE": {"keys": {"Tuvak": {"keys": {"Pharmecy": {)" + members + "}}}}}}}}";
}
std::string Values(const char* member, const std::string& more = "") {
  return "\"" + std::string(member) + R"(": {"DrugStoreID": )" + Text("37010000001") + more +
         R"(, "DrugStoreName": )" + Text("Pharmacy") + "}";
}

}  // namespace

// Whatever the case of the store's members, a write changes what the next
// read answers, in this process and in a reader that has not seen the
// write, and the rest of the store reads as before.
TEST_P(RegistryMembersInAnotherCase, AWriteIsSeenByTheNextRead) {
  TempWorld w;
  const auto store = w.dir() / "registry.json";
  { std::ofstream(store, std::ios::binary) << GetParam().store; }
  const auto name = [] {
    const auto v = reg::GetValue(reg::Hive::LocalMachine, kPharmecy, "DrugStoreName");
    return v ? v->Text() : "(none)";
  };
  ASSERT_EQ(name(), "Pharmacy");
  ASSERT_NE(GetParam().read(), GetParam().answer);
  ASSERT_TRUE(GetParam().write()) << reg::LastWriteProblem();
  EXPECT_EQ(GetParam().read(), GetParam().answer);
  EXPECT_EQ(name(), "Pharmacy");

  const auto copy = w.dir() / "copy.json";
  std::filesystem::copy_file(store, copy);
  ScopedEnv other("TUVAK_REGISTRY", copy.string());
  EXPECT_EQ(GetParam().read(), GetParam().answer);
  EXPECT_EQ(name(), "Pharmacy");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryMembersInAnotherCase,
    ::testing::Values(
        CaseWrite{"SetInValues", Pharmecy(Values("Values")), SetDrugStoreId, ReadDrugStoreId, "99999999999"},
        CaseWrite{"SetBelowKeys",
                  R"({"HKLM": {"Keys": {"SOFTWARE": {"KEYS": {"Tuvak": {"keys": {"Pharmecy": {)" +
                      Values("values") + "}}}}}}}}",
                  SetDrugStoreId, ReadDrugStoreId, "99999999999"},
        // "values" beside "Values": what a write of the earlier versions
        // added to a store edited by hand.
        CaseWrite{"SetInValuesBesideValues",
                  Pharmecy(Values("Values") + R"(, "values": {"DrugStoreID": )" + Text("1") + "}"), SetDrugStoreId,
                  ReadDrugStoreId, "99999999999"},
        CaseWrite{"DeleteInValues", Pharmecy(Values("Values")), DeleteDrugStoreId, ReadDrugStoreId, "(none)"},
        CaseWrite{"DeleteANameInTwoCases", Pharmecy(Values("values", R"(, "drugstoreid": )" + Text("1"))),
                  DeleteDrugStoreId, ReadDrugStoreId, "(none)"},
        CaseWrite{"DeleteAKeyBelowKeys", Pharmecy(Values("values") + R"(, "Keys": {"Sub": {}})"), DeleteSubKey,
                  ReadSubKey, "(none)"},
        CaseWrite{"DeleteAKeyNamedInTwoCases", Pharmecy(Values("values") + R"(, "keys": {"Sub": {}, "SUB": {}})"),
                  DeleteSubKey, ReadSubKey, "(none)"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// How a site names its store through links: the store's path (the
// environment's) leads to `file`, in a folder of its own.
struct LinkedStore {
  const char* name;
  void (*lay)(const fs::path& path, const fs::path& file);
  bool storeThere = true;  // false: the link leads where no store is yet
};

void PrintTo(const LinkedStore& c, std::ostream* os) { *os << c.name; }

class RegistryStoreThroughALink : public ::testing::TestWithParam<LinkedStore> {};

void LinkAbsolute(const fs::path& path, const fs::path& file) { fs::create_symlink(file, path); }

// A test world whose store path (`path`) may be laid as a link to a store
// file in a folder of its own.
struct StoreElsewhere {
  TempWorld world;
  fs::path path = world.dir() / "registry.json";
  fs::path folder = world.dir() / "elsewhere";
  fs::path file = folder / "store.json";

  StoreElsewhere() { fs::create_directory(folder); }
  // Sets a value of key A in the store file, named by its own path.
  bool SetInFile(const char* name, const char* value) const {
    ScopedEnv direct("TUVAK_REGISTRY", file.string());
    return reg::SetValue(reg::Hive::LocalMachine, "A", name, reg::Value::String(value));
  }
};

}  // namespace

// A write through the store's path changes the store its links lead to,
// which keeps what it held; the links stay links, and the store's lock file
// lies beside the store, where its copies are made.
TEST_P(RegistryStoreThroughALink, IsWrittenWhereTheLinkLeads) {
  const StoreElsewhere w;
  if (GetParam().storeThere) {
    ASSERT_TRUE(w.SetInFile("before", "0"));
  }
  GetParam().lay(w.path, w.file);
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1"))) << reg::LastWriteProblem();
  EXPECT_EQ(ReadV(), "1");
  EXPECT_TRUE(fs::is_symlink(w.path));
  EXPECT_FALSE(fs::exists(w.path.string() + ".locks"));

  ScopedEnv direct("TUVAK_REGISTRY", w.file.string());
  EXPECT_EQ(ReadV(), "1");
  if (GetParam().storeThere) {
    EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "A", "before")->Text(), "0");
  }
  EXPECT_EQ(NamesIn(w.folder), (std::vector<std::string>{"store.json", "store.json.locks"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStoreThroughALink,
    ::testing::Values(LinkedStore{"Absolute", LinkAbsolute},
                      LinkedStore{"Relative",
                                  [](const fs::path& path, const fs::path&) {
                                    fs::create_symlink("elsewhere/store.json", path);
                                  }},
                      LinkedStore{"ThroughTwoLinks",
                                  [](const fs::path& path, const fs::path& file) {
                                    fs::create_symlink(file, path.parent_path() / "middle.json");
                                    fs::create_symlink("middle.json", path);
                                  }},
                      LinkedStore{"ToNoStoreYet", LinkAbsolute, false},
                      LinkedStore{"ThroughALinkedFolder",
                                  [](const fs::path& path, const fs::path& file) {
                                    fs::create_directory_symlink(file.parent_path(), path.parent_path() / "linked");
                                    fs::create_symlink("linked/store.json", path);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A link that another user laid could lead a writer run as root anywhere
// that user chose: it is not followed. The write fails saying whose the link
// is, and the link, the store and the folders are left as they were.
TEST(Registry, ALinkOfAnotherUserIsNotFollowedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const StoreElsewhere w;
  ASSERT_TRUE(w.SetInFile("v", "0"));
  const std::string before = FileText(w.file);
  const std::vector<std::string> beside = NamesIn(w.folder);
  fs::create_symlink(w.file, w.path);
  ASSERT_EQ(::lchown(w.path.c_str(), 65534, 65534), 0);

  EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  EXPECT_EQ(reg::LastWriteProblem(), w.path.string() +
                                         " is a link of user 65534's; a writer run as root follows only links of its "
                                         "own or of root");
  EXPECT_TRUE(fs::is_symlink(w.path));
  EXPECT_EQ(FileText(w.file), before);
  EXPECT_EQ(NamesIn(w.folder), beside);
  EXPECT_FALSE(fs::exists(w.path.string() + ".locks"));
  EXPECT_EQ(ReadV(), "0");
}

namespace {

// Where another user's link lies on the way to the store: the store's path
// (`named`, in the test world `dir`) reaches the store file `file` through it.
struct OthersLinkOnTheWay {
  const char* name;
  // Lays the links and returns the store's path and the other user's link.
  std::pair<fs::path, fs::path> (*lay)(const fs::path& dir, const fs::path& file);
};

void PrintTo(const OthersLinkOnTheWay& c, std::ostream* os) { *os << c.name; }

class RegistryOthersLinkOnTheStoresPath : public ::testing::TestWithParam<OthersLinkOnTheWay> {};

fs::path OthersFolderLink(const fs::path& link, const fs::path& folder) {
  fs::create_directory_symlink(folder, link);
  EXPECT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  return link;
}

}  // namespace

// Root's store in root's folder, reached through a link that another user
// laid at a folder of the store's path: the write is refused saying whose the
// link is, and nothing is written or made, there or where the link leads.
TEST_P(RegistryOthersLinkOnTheStoresPath, IsNotFollowedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const StoreElsewhere w;
  ASSERT_TRUE(w.SetInFile("v", "0"));
  const std::string before = FileText(w.file);
  const auto [named, link] = GetParam().lay(w.world.dir(), w.file);
  const std::vector<std::string> beside = NamesIn(w.folder);
  const std::vector<std::string> inWorld = NamesIn(w.world.dir());
  ScopedEnv store("TUVAK_REGISTRY", named.string());

  EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
  EXPECT_EQ(reg::LastWriteProblem(), link.string() +
                                         " is a link of user 65534's; a writer run as root follows only links of its "
                                         "own or of root");
  EXPECT_NE(reg::WhyNoChangeCanBeWritten().find(" is a link of user 65534's"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(FileText(w.file), before);
  EXPECT_EQ(NamesIn(w.folder), beside);
  EXPECT_EQ(NamesIn(w.world.dir()), inWorld);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryOthersLinkOnTheStoresPath,
    ::testing::Values(
        OthersLinkOnTheWay{"AtTheStoresFolder",
                           [](const fs::path& dir, const fs::path& file) {
                             const fs::path link = OthersFolderLink(dir / "hostile", file.parent_path());
                             return std::make_pair(link / "store.json", link);
                           }},
        OthersLinkOnTheWay{"AtAFolderAbove",
                           [](const fs::path& dir, const fs::path& file) {
                             const fs::path link = OthersFolderLink(dir / "hostile", file.parent_path().parent_path());
                             return std::make_pair(link / file.parent_path().filename() / "store.json", link);
                           }},
        OthersLinkOnTheWay{"WhereRootsOwnLinkLeads",
                           [](const fs::path& dir, const fs::path& file) {
                             const fs::path link = OthersFolderLink(dir / "hostile", file.parent_path());
                             fs::create_symlink("hostile/store.json", dir / "registry.json");
                             return std::make_pair(dir / "registry.json", link);
                           }}),
    [](const auto& info) { return std::string(info.param.name); });

// A store name that leads round a loop of links is said to be one, to a
// reader and to a writer, and nothing is made beside it.
TEST(Registry, AStoreNameThatIsALinkLoopIsSaidToBeOne) {
  const StoreElsewhere w;
  for (const char* loop : {"registry.json", "other.json"}) {
    SCOPED_TRACE(loop);
    fs::remove(w.world.dir() / "other.json");
    fs::remove(w.path);
    fs::create_symlink(loop, w.path);
    if (std::string(loop) != "registry.json") fs::create_symlink("registry.json", w.world.dir() / loop);
    const std::vector<std::string> before = NamesIn(w.world.dir());

    EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "A"));
    EXPECT_EQ(reg::StoreProblem(), w.path.string() + " is a link loop: Too many levels of symbolic links");
    EXPECT_FALSE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1")));
    EXPECT_EQ(reg::LastWriteProblem(), w.path.string() + " is a link loop: Too many levels of symbolic links");
    EXPECT_EQ(NamesIn(w.world.dir()), before);
    EXPECT_EQ(NamesIn(w.folder), std::vector<std::string>{});
  }
}

namespace {

// A link of root's on the store's way, and the link of another user's that
// takes its name once the writer's walk has looked at it.
struct SwappedLink {
  const char* name;
  bool atAFolder;  // false: at the store's own name
};

void PrintTo(const SwappedLink& c, std::ostream* os) { *os << c.name; }

class RegistryLinkSwappedAfterItsLook : public ::testing::TestWithParam<SwappedLink> {};

}  // namespace

// A user who may write the folder that holds a link of root's on the
// store's way puts a link of its own in its place while root's writer is
// between looking at the link and reading where it leads: root writes the
// store its own link leads to, and nothing through the user's link.
TEST_P(RegistryLinkSwappedAfterItsLook, IsNotFollowedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const StoreElsewhere w;
  ASSERT_TRUE(w.SetInFile("v", "0"));
  // What the user would have root write: a store of its own choosing.
  const fs::path othersFolder = w.world.dir() / "others";
  fs::create_directory(othersFolder);
  const fs::path othersStore = othersFolder / "store.json";
  const std::string others = "{\"HKLM\": {}}\n";
  std::ofstream(othersStore, std::ios::binary) << others;

  const bool atAFolder = GetParam().atAFolder;
  const fs::path link = atAFolder ? w.world.dir() / "linked" : w.path;
  const fs::path named = atAFolder ? link / w.file.filename() : w.path;
  fs::create_symlink(atAFolder ? w.folder : w.file, link);
  const fs::path aside = w.world.dir() / "others-link";
  const fs::path othersTarget = atAFolder ? othersFolder : othersStore;
  fs::create_symlink(othersTarget, aside);
  ASSERT_EQ(::lchown(aside.c_str(), 65534, 65534), 0);

  ScopedEnv store("TUVAK_REGISTRY", named.string());
  {
    ScopedEnv swap("TUVAK_REGISTRY_SWAP_AT", "link-looked:" + aside.string());
    EXPECT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String("1"))) << reg::LastWriteProblem();
  }
  // The user's link took the name of root's while the write went on.
  EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
  EXPECT_EQ(fs::read_symlink(link), othersTarget);
  EXPECT_EQ(FileText(othersStore), others);
  EXPECT_EQ(NamesIn(othersFolder), std::vector<std::string>{"store.json"});
  ScopedEnv direct("TUVAK_REGISTRY", w.file.string());
  EXPECT_EQ(ReadV(), "1");
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryLinkSwappedAfterItsLook,
                         ::testing::Values(SwappedLink{"AtTheStoresName", false}, SwappedLink{"AtAFolderOnTheWay", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO put at the store's name after a reader looked at it, before the
// reader opens it (by the store's owner, who may write its folder): the read
// answers, finding no key and saying why, and never waits for a writer of
// the FIFO.
TEST(Registry, AFifoPutAtTheStoresNameAfterItsLookHoldsNoReader) {
  const StoreElsewhere w;
  WriteStoreFile(w.path, "1");
  const fs::path fifo = w.world.dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ScopedEnv swap("TUVAK_REGISTRY_SWAP_AT", "store-looked:" + fifo.string());
  std::future<std::string> read = std::async(std::launch::async, [] { return ReadV() + "; " + reg::StoreProblem(); });
  // Bounded: a reader held in the FIFO's open is let go by a writer of it,
  // so that the test ends.
  if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits in the FIFO";
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int writer = ::open(w.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  }
  EXPECT_EQ(read.get(), "(none); " + w.path.string() + " is not a plain file");
  EXPECT_TRUE(fs::is_fifo(w.path));
}

namespace {

constexpr uid_t kUserA = 19501;
constexpr uid_t kUserB = 19502;
constexpr gid_t kCounterGroup = 19600;
constexpr uid_t kNobody = 65534;

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void MakePassable(const TempWorld& w) {
  for (std::filesystem::path at = w.dir(); at != at.root_path(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && (st.st_mode & 0001) == 0) ::chmod(at.c_str(), (st.st_mode & 07777) | 0001);
  }
  ::chmod(w.dir().c_str(), 0755);
}

}  // namespace

// A user who may only read the store holds an flock of it (as any reader
// can), a read lock of all of it, and every lock it can take of the lock
// file, until told to let go: root's write is still done, without waiting
// for any of them.
TEST(Registry, ALockHeldByAUserWhoMayOnlyReadHoldsNoWriteBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hold the locks as another user";
  TempWorld w;
  MakePassable(w);
  const auto hklm = reg::Hive::LocalMachine;
  ASSERT_TRUE(reg::SetValue(hklm, "A", "v", reg::Value::String("1")));
  const auto store = w.dir() / "registry.json";
  const auto lockFile = w.dir() / "registry.json.locks";
  ASSERT_EQ(::chmod(store.c_str(), 0644), 0);
  OutsiderHoldingLocks outsider(kNobody, {store, lockFile});
  ASSERT_TRUE(outsider.holding());
  ASSERT_TRUE(outsider.held(0).flocked) << "the outsider holds no flock of the store";
  ASSERT_TRUE(outsider.held(0).wholeLocked) << "the outsider holds no read lock of all of the store";
  const auto start = std::chrono::steady_clock::now();
  const bool written = reg::SetValue(hklm, "A", "v", reg::Value::String("2"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(outsider.Release());
  EXPECT_TRUE(written) << reg::LastWriteProblem();
  EXPECT_EQ(ReadV(), "2");
  // A failure limit only: nothing was waited for.
  EXPECT_LT(took, std::chrono::seconds(5));
}

namespace {

// What a user who may only read the store got to open before the store's
// owner and root write it.
struct KeptLockFile {
  const char* name;
  mode_t folderMode;
  bool earlierLockFile;  // the store and an earlier release's lock file, as that release left them
};

void PrintTo(const KeptLockFile& c, std::ostream* os) { *os << c.name; }

class RegistryKeptLockFile : public ::testing::TestWithParam<KeptLockFile> {};

}  // namespace

// A user who may only read the store keeps a descriptor of every lock file
// beside it that it could open (an earlier release's, made with the store's
// mode, or the first one a write made in a folder everyone may write) and
// holds every lock it can through it: the store's owner's and root's writes
// are done at once, and the store's own lock file is one that user cannot
// open. An earlier release's lock file is left as it is.
TEST_P(RegistryKeptLockFile, HoldsNoWriterUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to write and hold locks as other users";
  const KeptLockFile& c = GetParam();
  TempWorld w;
  MakePassable(w);
  ASSERT_EQ(::chmod(w.dir().c_str(), c.folderMode), 0);
  const auto store = w.dir() / "registry.json";
  const auto earlier = w.dir() / "registry.json.lock";
  const auto own = w.dir() / "registry.json.locks";
  const auto writeAs = [](uid_t user, const char* value) {
    const auto start = std::chrono::steady_clock::now();
    const auto write = [value] { return reg::SetValue(reg::Hive::LocalMachine, "A", "v", reg::Value::String(value)); };
    const bool written = user == 0 ? write() : RunAs(user, {kCounterGroup}, write) == 0;
    // A failure limit only: a kept lock is waited for within a moment.
    return written && std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
  };
  if (c.earlierLockFile) {
    std::ofstream(store) << "{}";
    std::ofstream(earlier).close();
    for (const auto& path : {store, earlier}) {
      ASSERT_EQ(::chown(path.c_str(), kUserA, kCounterGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
  } else {
    ASSERT_TRUE(writeAs(kUserA, "0"));
  }

  OutsiderHoldingLocks outsider(kNobody, {store, earlier, own});
  ASSERT_TRUE(outsider.holding());
  EXPECT_EQ(outsider.held(1).opened, c.earlierLockFile);
  EXPECT_FALSE(outsider.held(2).opened);
  EXPECT_TRUE(writeAs(kUserA, "1")) << "the store's owner";
  EXPECT_TRUE(writeAs(0, "2")) << "root";
  EXPECT_TRUE(writeAs(kUserA, "3")) << "the store's owner after root";
  EXPECT_TRUE(outsider.Release());
  EXPECT_EQ(ReadV(), "3");
  EXPECT_EQ(ModeOf(own), 0600u);
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUserA);
  if (c.earlierLockFile) {
    EXPECT_EQ(ModeOf(earlier), 0644u);
  } else {
    EXPECT_FALSE(std::filesystem::exists(earlier));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryKeptLockFile,
                         ::testing::Values(KeptLockFile{"EarlierReleasesLockFile", 0777, true},
                                           KeptLockFile{"FirstLockFileInAFolderEveryoneMayWrite", 01777, false}),
                         [](const auto& info) { return std::string(info.param.name); });
