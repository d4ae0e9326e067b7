#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/system_calls.h"

namespace {

namespace fs = std::filesystem;

// The same library file in two folders, loaded from both: the loader maps
// each under the path it was opened by (run as root, the path its check
// walked, links followed, root_loads.h), and each lies in its own folder,
// resolved (a folder reached through a link reads as the folder it leads
// to).
TEST(MappedLibraries, EachMappingByItsPathAndItsResolvedFolder) {
  platform::testing::TempWorld world;
  const std::string name = "libTuvakMappedTwice.so";
  const fs::path a = world.dir() / "a", b = world.dir() / "b", linkToB = world.dir() / "link-to-b";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directory_symlink(b, linkToB);
  fs::copy_file(TUVAK_TEST_MODULE, a / name);
  fs::copy_file(TUVAK_TEST_MODULE, b / name);
  const std::string resolved = fs::canonical(world.dir()).string();
  auto named = [&] {
    std::vector<std::string> paths;
    for (const std::string& path : platform::MappedLibraryPaths())
      if (fs::path(path).filename() == name) paths.push_back(path);
    return paths;
  };

  EXPECT_TRUE(named().empty());
  auto first = platform::SharedLibrary::Open((a / name).string());
  ASSERT_TRUE(first);
  auto second = platform::SharedLibrary::Open((linkToB / name).string());
  ASSERT_TRUE(second);
  const std::vector<std::string> paths = named();
  if (geteuid() == 0) {
    EXPECT_EQ(paths, (std::vector<std::string>{resolved + "/a/" + name, resolved + "/b/" + name}));
  } else {
    EXPECT_EQ(paths, (std::vector<std::string>{(a / name).string(), (linkToB / name).string()}));
  }
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(platform::ResolvedFolderOf(paths[0]), resolved + "/a");
  EXPECT_EQ(platform::ResolvedFolderOf(paths[1]), resolved + "/b");
  // The program itself is not among them.
  const auto all = platform::MappedLibraryPaths();
  EXPECT_EQ(std::count(all.begin(), all.end(), fs::read_symlink("/proc/self/exe").string()), 0);
}

TEST(MappedLibraries, TheFolderOfAPathThatCannotBeResolvedIsTheFolderAsWritten) {
  EXPECT_EQ(platform::ResolvedFolderOf("/no/such/folder/libX.so"), "/no/such/folder");
  EXPECT_EQ(platform::ResolvedFolderOf("/libX.so"), "/");
}

// Run as root, a library is loaded only where nobody but root may change
// it: not where another user owns it, a folder on the way to it or a file
// beside it (which it may load), nor where a group that may hold anyone may
// write a folder on the way; a sticky folder everyone may write protects
// root's entries in it. A refusal names who may write and what to do.
TEST(SharedLibraryRunByRoot, LoadsNothingAnotherUserMayChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroupWithoutEntry = 4343;
  const struct {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& library)> lay;
    std::string said;  // in the refusal; "" when it loads
  } cases[] = {
      {"all root's", [](const fs::path&, const fs::path&) {}, ""},
      {"in a sticky folder everyone may write",
       [](const fs::path& folder, const fs::path&) { fs::permissions(folder, fs::perms(01777)); }, ""},
      {"the library another user's",
       [](const fs::path&, const fs::path& library) { ASSERT_EQ(lchown(library.c_str(), kUser, kUser), 0); },
       "nobody(65534)"},
      {"its folder another user's",
       [](const fs::path& folder, const fs::path&) { ASSERT_EQ(lchown(folder.c_str(), kUser, kUser), 0); },
       "nobody(65534)"},
      {"a folder above it another user's",
       [](const fs::path& folder, const fs::path&) {
         ASSERT_EQ(lchown(folder.parent_path().c_str(), kUser, kUser), 0);
       },
       "nobody(65534)"},
      {"a file beside it another user's",
       [](const fs::path& folder, const fs::path&) {
         std::ofstream(folder / "libBeside.so") << "beside";
         ASSERT_EQ(lchown((folder / "libBeside.so").c_str(), kUser, kUser), 0);
       },
       "nobody(65534)"},
      {"its folder a group's that may hold anyone",
       [](const fs::path& folder, const fs::path&) {
         ASSERT_EQ(lchown(folder.c_str(), 0, kGroupWithoutEntry), 0);
         fs::permissions(folder, fs::perms(0775));
       },
       "(4343)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempWorld world;
    const fs::path above = world.dir() / "above", folder = above / "lib";
    fs::create_directories(folder);
    fs::permissions(world.dir(), fs::perms(0755));
    const std::string name = std::string("libTuvakChecked") + std::to_string(&c - cases) + ".so";
    const fs::path library = folder / name;
    fs::copy_file(TUVAK_TEST_MODULE, library);
    ASSERT_NO_FATAL_FAILURE(c.lay(folder, library));
    std::string error;
    bool refused = false;
    auto loaded = platform::SharedLibrary::Open(library.string(), &error, &refused);
    EXPECT_EQ(static_cast<bool>(loaded), c.said.empty()) << error;
    EXPECT_EQ(refused, !c.said.empty());
    if (!c.said.empty()) {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_NE(error.find("chown -R root:root"), std::string::npos) << error;
    }
    std::vector<std::string> mapped;
    for (const std::string& path : platform::MappedLibraryPaths())
      if (fs::path(path).filename() == name) mapped.push_back(path);
    EXPECT_EQ(mapped.size(), c.said.empty() ? 1u : 0u);
  }
}

// The inode of the file mapped at `address` in this process (0 when none is).
ino_t InodeMappedAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string access, offset, device;
    ino_t inode = 0;
    fields >> std::hex >> start >> dash >> end >> access >> offset >> device >> std::dec >> inode;
    if (at >= start && at < end) return inode;
  }
  return 0;
}

// Keeps the library that holds `symbol` mapped once it is closed, as a
// C++ library with a unique object of its own is kept (and its own
// objects with it).
bool KeptMapped(const void* symbol) {
  Dl_info info{};
  return dladdr(symbol, &info) != 0 && dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Libraries of one file name in several folders, each closed before the
// next is loaded and kept mapped (as a C++ library with a unique object of
// its own is), while the loader takes again a library of a name it has
// mapped: each Open answers with the file it was asked for, run as root
// too.
TEST(SharedLibrary, LibrariesOfOneNameInSeveralFoldersEachAnswerAsAsked) {
  platform::testing::TempWorld world;
  fs::permissions(world.dir(), fs::perms(0755));
  const std::string name = "libTuvakOneName.so";
  const char* const folders[] = {"a", "b", "c", "d", "e", "f"};
  for (const char* folder : folders) {
    fs::create_directories(world.dir() / folder);
    fs::copy_file(TUVAK_TEST_MODULE, world.dir() / folder / name);
  }
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const fs::path path = world.dir() / folder / name;
    std::string error;
    const auto library = platform::SharedLibrary::Open(path.string(), &error);
    ASSERT_TRUE(library) << error;
    const auto answer = library->Function<int (*)()>("TestModuleAnswer");
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(KeptMapped(reinterpret_cast<const void*>(answer)));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(InodeMappedAt(reinterpret_cast<const void*>(answer)), st.st_ino);
  }
}

// A library finds its own folder (its logs, what it loads beside itself)
// from one resolution of its path, kept: asked again and again, it makes
// no system call, however deep the folder (a path resolved at each ask
// costs at least one for each name on its way). So does one root loaded.
TEST(SharedLibrary, ALibraryFindsItsFolderOnceAndKeepsIt) {
  platform::testing::TempWorld world;
  fs::permissions(world.dir(), fs::perms(0755));
  const fs::path folder = world.dir() / "a/folder/some/names/deep";
  fs::create_directories(folder);
  fs::copy_file(TUVAK_TEST_MODULE, folder / "libTuvakFolderAsked.so");
  std::string error;
  const auto library = platform::SharedLibrary::Open((folder / "libTuvakFolderAsked.so").string(), &error);
  ASSERT_TRUE(library) << error;
  const auto folderOf = library->Function<void (*)(char*, int)>("TestModuleFolder");
  ASSERT_NE(folderOf, nullptr);
  ASSERT_TRUE(KeptMapped(reinterpret_cast<const void*>(folderOf)));
  char found[4096];
  folderOf(found, sizeof found);
  EXPECT_EQ(std::string(found), fs::canonical(folder).string() + "/");
  platform::testing::SystemCallCount count;
  if (!count.problem().empty()) GTEST_SKIP() << count.problem();
  constexpr int kAsks = 20;
  count.Start();
  for (int i = 0; i < kAsks; ++i) folderOf(found, sizeof found);
  const std::uint64_t calls = count.Stop();
  EXPECT_LT(calls, static_cast<std::uint64_t>(kAsks));
  EXPECT_EQ(std::string(found), fs::canonical(folder).string() + "/");
}

// A library asked for again by its path (a maker's kit, which a counter's
// reader loads at each Open and closes at each Close) is taken again as it
// is while it is mapped: with no system call but one, run as root too (its
// check is not walked again, nor the files beside it counted, while
// nothing the check rested on has changed). Run as root, once another user
// may change it (made writable by everyone, say), it is looked at anew and
// refused, mapped as it still is.
TEST(SharedLibrary, ALibraryAskedForAgainIsTakenAsItIsWhileNothingItsCheckRestsOnChanged) {
  platform::testing::TempWorld world;
  fs::permissions(world.dir(), fs::perms(0755));
  const fs::path folder = world.dir() / "kits";
  fs::create_directories(folder);
  for (int i = 0; i < 20; ++i) std::ofstream(folder / ("beside" + std::to_string(i) + ".xml")) << "beside";
  const fs::path kit = folder / "libTuvakAskedAgain.so";
  fs::copy_file(TUVAK_TEST_MODULE, kit);
  std::string error;
  {
    const auto first = platform::SharedLibrary::Open(kit.string(), &error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(KeptMapped(first->Symbol("TestModuleAnswer")));
  }
  platform::testing::SystemCallCount count;
  if (!count.problem().empty()) GTEST_SKIP() << count.problem();
  count.Start();
  const auto again = platform::SharedLibrary::Open(kit.string(), &error);
  const std::uint64_t calls = count.Stop();
  ASSERT_TRUE(again) << error;
  EXPECT_LT(calls, 8u);

  fs::permissions(kit, fs::perms(0666));
  bool refused = false;
  const auto changed = platform::SharedLibrary::Open(kit.string(), &error, &refused);
  EXPECT_EQ(static_cast<bool>(changed), geteuid() != 0) << error;
  EXPECT_EQ(refused, geteuid() == 0) << error;
}

}  // namespace
