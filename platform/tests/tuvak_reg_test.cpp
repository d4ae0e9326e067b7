// tuvak-reg at the shell: a command line it cannot carry out names the word
// that is wrong, and a store it cannot use says why.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/memory_bounds.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramOutput;

ProgramOutput TuvakReg(std::vector<std::string> args) {
  args.insert(args.begin(), (fs::path(TUVAK_BINARY_DIR) / "bin" / "tuvak-reg").string());
  return platform::testing::RunProgramCaught(args);
}

const std::string kKey = "SOFTWARE\\Tuvak\\Pharmecy";
const std::string kNoTrustedKey =
    "UpdateTrustedKey is empty: it takes the PEM text of the site's release public key (was its file read?); "
    "without one every update is refused";

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string says;
  // Only a command line of the wrong shape is followed by the usage; a word
  // refused in its right place is said alone.
  bool wrongShape = false;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class TuvakRegRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(TuvakRegRefuses, NamingTheWrongArgument) {
  platform::testing::TempWorld world;
  const ProgramOutput r = TuvakReg(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tuvak-reg: " + GetParam().says + "\n", 0), 0u) << r.err;
  if (GetParam().wrongShape) {
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1).rfind("usage: tuvak-reg", 0), 0u) << r.err;
  } else {
    EXPECT_EQ(r.err, "tuvak-reg: " + GetParam().says + "\n");
  }
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(world.dir() / "registry.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuvakRegRefuses,
    ::testing::Values(
        Refusal{"Hive", {"set", "HKLX", kKey, "TradeFileLog", "1"}, "unknown hive \"HKLX\" (HKLM or HKCR)"},
        Refusal{"Command", {"sett", "HKLM", kKey, "TradeFileLog", "1"},
                "unknown command \"sett\" (get, set, delete, list, register, unregister or registration)", true},
        Refusal{"RegisterBareName", {"register", "libTuvakRx.so"},
                "name the library by its path (./libTuvakRx.so or an absolute path), not \"libTuvakRx.so\""},
        Refusal{"RegisterCount", {"register", "./libTuvakRx.so", "HKCR"}, "wrong number of arguments for register",
                true},
        Refusal{"DwordText", {"set", "HKLM", kKey, "PinEntrySeconds", "sixty", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"sixty\""},
        Refusal{"DwordNegative", {"set", "HKLM", kKey, "PinEntrySeconds", "-1", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"-1\""},
        Refusal{"DwordTooLarge", {"set", "HKLM", kKey, "PinEntrySeconds", "4294967296", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"4294967296\""},
        Refusal{"DwordEmpty", {"set", "HKLM", kKey, "PinEntrySeconds", "", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"\""},
        Refusal{"DwordHexWithoutDigits", {"set", "HKLM", kKey, "PinEntrySeconds", "0x", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"0x\""},
        Refusal{"DwordHexTooLarge", {"set", "HKLM", kKey, "PinEntrySeconds", "0x100000000", "REG_DWORD"},
                "a REG_DWORD value is a number from 0 to 4294967295, not \"0x100000000\""},
        // Text values are kept in the ANSI code page: a character outside it
        // would be stored as "?".
        Refusal{"TextOutsideAnsi", {"set", "HKLM", kKey, "DrugStoreName", "药店䶮"},
                "the value holds \"䶮\" (U+4DAE), which the ANSI code page (936) of the registry's texts cannot hold"},
        Refusal{"Emoji", {"set", "HKLM", kKey, "DrugStoreName", "药店😀", "REG_EXPAND_SZ"},
                "the value holds \"😀\" (U+1F600), which the ANSI code page (936) of the registry's texts cannot "
                "hold"},
        Refusal{"Type", {"set", "HKLM", kKey, "TradeFileLog", "1", "REG_BINARY"},
                "unknown value type \"REG_BINARY\" (REG_SZ, REG_EXPAND_SZ or REG_DWORD)"},
        Refusal{"Count", {"get", "HKLM", kKey}, "wrong number of arguments for get", true},
        Refusal{"TooFewForAHive", {"list", "HKLM"}, "wrong number of arguments for list", true},
        // The release key read from a file that is missing or unreadable
        // ("$(cat FILE)" gives nothing), or the private key's file taken for
        // the public one's.
        Refusal{"TrustedKeyEmpty", {"set", "HKLM", kKey, "UpdateTrustedKey", ""}, kNoTrustedKey},
        Refusal{"TrustedKeyBlank", {"set", "HKLM", kKey, "updatetrustedkey", " \n\t"}, kNoTrustedKey},
        Refusal{"TrustedKeyPrivate",
                {"set", "HKLM", kKey, "UpdateTrustedKey",
                 "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----"},
                "UpdateTrustedKey takes the site's release public key, not a private key: the private key stays "
                "off the counters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TuvakReg, DwordsInDecimalAndHexadecimal) {
  platform::testing::TempWorld world;
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "A", "4294967295", "REG_DWORD"}).status, 0);
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "B", "0x3c", "REG_DWORD"}).status, 0);
  EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "A"}).out, "4294967295\n");
  EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "B"}).out, "60\n");
  // Leading zeros are decimal, never octal.
  const std::pair<const char*, const char*> cases[] = {
      {"010", "10\n"}, {"08", "8\n"}, {"0", "0\n"}, {"0X0000FFFF", "65535\n"}, {"00004294967295", "4294967295\n"}};
  for (const auto& [given, stored] : cases) {
    const ProgramOutput set = TuvakReg({"set", "HKLM", kKey, "C", given, "REG_DWORD"});
    EXPECT_EQ(set.status, 0) << given << ": " << set.err;
    EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "C"}).out, stored) << given;
  }
}

// A text value within the ANSI code page is stored and read back as given.
TEST(TuvakReg, TextsInTheAnsiCodePageAreKept) {
  platform::testing::TempWorld world;
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "DrugStoreName", "康泰·大药房€"}).status, 0);
  EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "DrugStoreName"}).out, "康泰·大药房€\n");
}

// The release key is a PEM text of several lines, kept whole; an empty one
// given afterwards (its file not read) leaves it as it was.
TEST(TuvakReg, AnEmptyReleaseKeyLeavesTheKeySetBefore) {
  platform::testing::TempWorld world;
  const std::string key =
      "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----";
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "UpdateTrustedKey", key}).status, 0);
  const ProgramOutput empty = TuvakReg({"set", "HKLM", kKey, "UpdateTrustedKey", ""});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err.rfind("tuvak-reg: " + kNoTrustedKey + "\n", 0), 0u) << empty.err;
  EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "UpdateTrustedKey"}).out, key + "\n");
}

// A store path that names a folder is said to be one, for reads and writes.
TEST(TuvakReg, AStoreThatIsAFolderIsSaidToBeOne) {
  platform::testing::TempWorld world;
  const fs::path folder = world.dir() / "registry.json";
  fs::create_directories(folder);
  const std::string says = folder.string() + " is a folder, not a store file\n";
  const ProgramOutput set = TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.err, "tuvak-reg: " + folder.string() + " not written: " + says);
  const ProgramOutput get = TuvakReg({"get", "HKLM", kKey, "TradeFileLog"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.err, "tuvak-reg: the store cannot be read: " + says);
  EXPECT_TRUE(fs::is_directory(folder));
  // Nothing is made beside it: TUVAK_REGISTRY=/tmp would put a lock file
  // into the file system's root.
  EXPECT_FALSE(fs::exists(folder.string() + ".locks"));
}

// A file of 1 GiB laid at the store's name (sparse, it costs whoever may
// write the store's folder nothing) is refused by a read and by a write
// with its reason and exit status 1, in little memory: its size alone
// refuses it, before any of it is read. Nothing is written to it.
TEST(TuvakReg, AStoreFileOfAGibibyteIsRefusedWithItsReasonInLittleMemory) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"}).status, 0);
  fs::resize_file(store, std::uintmax_t(1) << 30);
  struct stat before {};
  ASSERT_EQ(::stat(store.c_str(), &before), 0);
  const std::string says =
      store.string() + " is larger than a store can be: 1073741824 bytes, where a store is read up to 4194304\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"get", "HKLM", kKey, "TradeFileLog"}, "tuvak-reg: the store cannot be read: " + says},
      {{"list", "HKLM", kKey}, "tuvak-reg: the store cannot be read: " + says},
      {{"set", "HKLM", kKey, "TradeFileLog", "2"}, "tuvak-reg: " + store.string() + " not written: " + says},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), (fs::path(TUVAK_BINARY_DIR) / "bin" / "tuvak-reg").string());
    const ProgramOutput r = platform::testing::RunProgramCaughtInMemory(argv, 256);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
  }
  struct stat after {};
  ASSERT_EQ(::stat(store.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// An installation registers its component with its own tuvak-reg, as
// regsvr32 does on Windows: the server library's own entry points write and
// remove its classes.
TEST(TuvakReg, RegistersAndUnregistersAServerLibrary) {
  platform::testing::TempWorld world;
  const std::string server = TUVAK_TEST_MODULE;
  ASSERT_EQ(TuvakReg({"register", server}).status, 0);
  EXPECT_EQ(TuvakReg({"get", "HKCR", "TuvakTestModule.Server", ""}).out, "registered\n");
  ASSERT_EQ(TuvakReg({"unregister", server}).status, 0);
  EXPECT_EQ(TuvakReg({"get", "HKCR", "TuvakTestModule.Server", ""}).status, 1);

  // A library that does not load, and one that is no server: each said, and
  // the store is left as it is.
  const ProgramOutput missing = TuvakReg({"register", (world.dir() / "libNone.so").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("tuvak-reg: cannot load " + (world.dir() / "libNone.so").string() + ": ", 0), 0u)
      << missing.err;
  Dl_info math{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &math), 0);
  const ProgramOutput noServer = TuvakReg({"register", math.dli_fname});
  EXPECT_EQ(noServer.status, 1);
  EXPECT_EQ(noServer.err, std::string("tuvak-reg: ") + math.dli_fname + " has no DllRegisterServer\n");
  EXPECT_EQ(TuvakReg({"list", "HKCR", "TuvakTestModule.Server"}).status, 1);
}

// What a server library registers, learned without touching the store:
// its keys and values from a store of its own, then the number of lines.
TEST(TuvakReg, TheRegistrationOfALibraryIsShownAndTheStoreIsLeftAlone) {
  platform::testing::TempWorld world;
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"}).status, 0);
  const std::string store = (world.dir() / "registry.json").string();
  std::ifstream in(store, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  const ProgramOutput shown = TuvakReg({"registration", TUVAK_TEST_MODULE});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "=key =TuvakTestModule.Server\n=value =TuvakTestModule.Server = =1 =registered%00\n=end =2\n");
  std::ifstream after(store, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
  EXPECT_EQ(TuvakReg({"list", "HKCR", "TuvakTestModule.Server"}).status, 1);
  const ProgramOutput missing = TuvakReg({"registration", (world.dir() / "libNone.so").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A key deeper than the store's reader reads back is refused before anything
// is written, without a crash however deep it is: the store stays as it was
// and every later get and set works.
TEST(TuvakReg, AKeyTooDeepForTheStoreIsRefusedAndTheStoreStillReads) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"}).status, 0);
  const std::string before = ReadFile(store);
  for (const int levels : {600, 30000}) {
    std::string deep = "SOFTWARE";
    for (int i = 1; i < levels; ++i) deep += "\\a";
    const ProgramOutput set = TuvakReg({"set", "HKLM", deep, "TradeFileLog", "1"});
    EXPECT_EQ(set.status, 1) << levels;
    EXPECT_EQ(set.err, "tuvak-reg: " + store.string() + " not written: the key is " + std::to_string(levels) +
                           " levels deep; the store keeps keys at most 497 levels below the hive, as deep as its "
                           "reader reads them back\n");
    EXPECT_EQ(ReadFile(store), before) << levels;
    const ProgramOutput get = TuvakReg({"get", "HKLM", kKey, "TradeFileLog"});
    EXPECT_EQ(get.out, "1\n") << levels << ": " << get.err;
  }
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "0"}).status, 0);
  EXPECT_EQ(TuvakReg({"get", "HKLM", kKey, "TradeFileLog"}).out, "0\n");
}

// A registration that fails because the store takes no change says why, as
// a set does; the store is left as it was.
TEST(TuvakReg, ARegistrationTheStoreRefusesSaysWhy) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  const std::string damaged = "{\"HKCR\": {\"keys\": ";
  std::ofstream(store, std::ios::binary) << damaged;
  const std::string server = TUVAK_TEST_MODULE;
  for (const char* command : {"register", "unregister"}) {
    const ProgramOutput r = TuvakReg({command, server});
    EXPECT_EQ(r.status, 1);
    const std::string entry = std::string(command) == "register" ? "DllRegisterServer" : "DllUnregisterServer";
    const std::string says = "tuvak-reg: " + entry + " of " + server + " failed (0x80004005)\ntuvak-reg: " +
                             store.string() + " not written: " + store.string() + " does not parse: ";
    EXPECT_EQ(r.err.rfind(says, 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(store), damaged);
    EXPECT_FALSE(fs::exists(store.string() + ".locks"));
  }
}

// Writers at once while the lock file beside the store is removed again and
// again: every set that says it wrote did, and none fails for another's
// sake (one writer took another's copy of the store from under it).
TEST(TuvakReg, ManyWritersWhileTheLockFileIsRemovedLoseNoValue) {
  platform::testing::TempWorld world;
  const fs::path lock = (world.dir() / "registry.json").string() + ".locks";
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "Before", "0"}).status, 0);
  std::atomic<bool> done{false};
  std::thread remover([&] {
    while (!done) {
      std::error_code ignored;
      fs::remove(lock, ignored);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  constexpr int kWriters = 16;
  std::vector<ProgramOutput> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] { results[i] = TuvakReg({"set", "HKLM", kKey, "W" + std::to_string(i), "v"}); });
  for (auto& writer : writers) writer.join();
  done = true;
  remover.join();

  std::set<std::string> written = {"Before\tREG_SZ\t0"};
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(results[i].status, 0) << "W" << i << ": " << results[i].err;
    written.insert("W" + std::to_string(i) + "\tREG_SZ\tv");
  }
  std::set<std::string> listed;
  std::istringstream list(TuvakReg({"list", "HKLM", kKey}).out);
  for (std::string line; std::getline(list, line);) listed.insert(line);
  EXPECT_EQ(listed, written);
}

// The HIS's user, for the tests that write as that user.
constexpr uid_t kHisUser = 65534;

ProgramOutput TuvakRegAsHisUser(std::vector<std::string> args) {
  const std::string user = std::to_string(kHisUser);
  args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
                             (fs::path(TUVAK_BINARY_DIR) / "bin" / "tuvak-reg").string()});
  return platform::testing::RunProgramCaught(args);
}

uid_t OwnerOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A store folder given to the HIS's user at an installation, where root
// then makes and changes the store with tuvak-reg: the store and its lock
// file stay that user's, whose own writes go on succeeding.
TEST(TuvakReg, WhatRootWritesInTheHisUsersStoreFolderStaysTheirsToWrite) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  platform::testing::TempWorld world;
  fs::permissions(world.dir(), fs::perms::others_exec, fs::perm_options::add);
  const fs::path folder = world.dir() / "tuvak";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), kHisUser, kHisUser), 0);
  const fs::path store = folder / "registry.json";
  platform::testing::ScopedEnv registry("TUVAK_REGISTRY", store.string());

  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "ByRoot", "1"}).status, 0);
  EXPECT_EQ(OwnerOf(store), kHisUser);
  EXPECT_EQ(OwnerOf(store.string() + ".locks"), kHisUser);
  ProgramOutput his = TuvakRegAsHisUser({"set", "HKLM", kKey, "ByHisUser", "2"});
  EXPECT_EQ(his.status, 0) << his.err;
  ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "ByRootAgain", "3"}).status, 0);
  EXPECT_EQ(OwnerOf(store), kHisUser);
  his = TuvakRegAsHisUser({"set", "HKLM", kKey, "ByHisUserAgain", "4"});
  EXPECT_EQ(his.status, 0) << his.err;
  EXPECT_EQ(TuvakReg({"list", "HKLM", kKey}).out,
            "ByHisUser\tREG_SZ\t2\nByHisUserAgain\tREG_SZ\t4\nByRoot\tREG_SZ\t1\nByRootAgain\tREG_SZ\t3\n");

  // A lock file root made otherwise, by hand, is named with whose it is,
  // and the store is left as it was.
  fs::remove(store.string() + ".locks");
  std::ofstream(store.string() + ".locks");
  const std::string before = ReadFile(store);
  his = TuvakRegAsHisUser({"set", "HKLM", kKey, "Refused", "5"});
  EXPECT_EQ(his.status, 1);
  EXPECT_EQ(his.err, "tuvak-reg: " + store.string() + " not written: cannot lock " + store.string() +
                         ".locks: Permission denied; it belongs to root and the store to user 65534, and every writer "
                         "of the store must be able to write it\n");
  EXPECT_EQ(ReadFile(store), before);
}

// tuvak-reg run within a bound: a run that is not over after a minute is
// ended (status 124), so that a store that holds it fails the test rather
// than hanging it.
ProgramOutput TuvakRegWithin(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/timeout", "60", (fs::path(TUVAK_BINARY_DIR) / "bin" / "tuvak-reg").string()});
  return platform::testing::RunProgramCaught(args);
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Who meets a FIFO at the store's name, put there after it looked at the
// name and before it opened the store.
struct FifoAfterTheLook {
  const char* name;
  std::vector<std::string> args;
  bool writes;
  bool storeThere = true;
  bool lockFileThere = true;
};

void PrintTo(const FifoAfterTheLook& c, std::ostream* os) { *os << c.name; }

class TuvakRegMeetsAFifoAfterItsLook : public ::testing::TestWithParam<FifoAfterTheLook> {};

// The store's owner, who may write its folder, puts a FIFO at the store's
// name while a reader or a writer is between looking at the name and
// opening the store: it says the store is no plain file and ends, writing
// nothing and making nothing beside it, and never waits for a writer of the
// FIFO.
TEST_P(TuvakRegMeetsAFifoAfterItsLook, AndSaysItIsNoPlainFile) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  if (GetParam().storeThere) {
    ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"}).status, 0);
  }
  if (!GetParam().lockFileThere) fs::remove(store.string() + ".locks");
  std::set<std::string> names = NamesIn(world.dir());
  const fs::path fifo = world.dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  platform::testing::ScopedEnv swap("TUVAK_REGISTRY_SWAP_AT", "store-looked:" + fifo.string());

  const ProgramOutput r = TuvakRegWithin(GetParam().args);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string says = store.string() + " is not a plain file\n";
  EXPECT_EQ(r.err, "tuvak-reg: " + (GetParam().writes ? store.string() + " not written: " + says
                                                       : "the store cannot be read: " + says));
  EXPECT_TRUE(fs::is_fifo(store));
  // The FIFO took the store's name; no other name came or went.
  names.insert("registry.json");
  EXPECT_EQ(NamesIn(world.dir()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuvakRegMeetsAFifoAfterItsLook,
    ::testing::Values(
        FifoAfterTheLook{"Get", {"get", "HKLM", kKey, "TradeFileLog"}, false},
        FifoAfterTheLook{"Set", {"set", "HKLM", kKey, "TradeFileLog", "2"}, true},
        FifoAfterTheLook{"SetWithoutTheLockFile", {"set", "HKLM", kKey, "TradeFileLog", "2"}, true, true, false},
        FifoAfterTheLook{"SetWithoutAStore", {"set", "HKLM", kKey, "TradeFileLog", "2"}, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What can lie at the store's name or at its lock file's in place of a
// plain file.
enum class Thing { Fifo, Socket, Folder };

struct ThingAtAName {
  const char* name;
  Thing thing;
  bool atTheLockFile;  // false: at the store's name
  std::string says;    // what a refusal says after the thing's path
};

void PrintTo(const ThingAtAName& c, std::ostream* os) { *os << c.name; }

class TuvakRegFindsNoPlainFile : public ::testing::TestWithParam<ThingAtAName> {};

void Lay(Thing thing, const fs::path& at) {
  switch (thing) {
    case Thing::Fifo:
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
      break;
    case Thing::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(at.string().size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, at.c_str());
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      break;
    }
    case Thing::Folder:
      fs::create_directory(at);
      break;
  }
}

// A FIFO, a socket or a folder lying at the store's name or at its lock
// file's: a write is refused saying what is there, a read of the store
// answers or says why not, each within its bound, and the thing stays as it
// was.
TEST_P(TuvakRegFindsNoPlainFile, AndSaysWhatIsThere) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  const fs::path lock = store.string() + ".locks";
  const bool atTheLockFile = GetParam().atTheLockFile;
  if (atTheLockFile) {
    ASSERT_EQ(TuvakReg({"set", "HKLM", kKey, "TradeFileLog", "1"}).status, 0);
    fs::remove(lock);
  }
  const fs::path at = atTheLockFile ? lock : store;
  Lay(GetParam().thing, at);
  const std::string before = atTheLockFile ? ReadFile(store) : "";

  const ProgramOutput set = TuvakRegWithin({"set", "HKLM", kKey, "TradeFileLog", "2"});
  EXPECT_EQ(set.status, 1);
  const std::string refused = (atTheLockFile ? "cannot lock " + lock.string() : store.string()) + GetParam().says;
  EXPECT_EQ(set.err, "tuvak-reg: " + store.string() + " not written: " + refused + "\n");
  const ProgramOutput get = TuvakRegWithin({"get", "HKLM", kKey, "TradeFileLog"});
  if (atTheLockFile) {
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "1\n");
    EXPECT_EQ(ReadFile(store), before);
  } else {
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "tuvak-reg: the store cannot be read: " + refused + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
  }
  const fs::file_type type = fs::symlink_status(at).type();
  EXPECT_EQ(type, GetParam().thing == Thing::Fifo     ? fs::file_type::fifo
                  : GetParam().thing == Thing::Socket ? fs::file_type::socket
                                                      : fs::file_type::directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuvakRegFindsNoPlainFile,
    ::testing::Values(ThingAtAName{"FifoAtTheStore", Thing::Fifo, false, " is not a plain file"},
                      ThingAtAName{"SocketAtTheStore", Thing::Socket, false, " is not a plain file"},
                      ThingAtAName{"FifoAtTheLockFile", Thing::Fifo, true, ": it is not a plain file"},
                      ThingAtAName{"SocketAtTheLockFile", Thing::Socket, true, ": it is not a plain file"},
                      ThingAtAName{"FolderAtTheLockFile", Thing::Folder, true, ": Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
