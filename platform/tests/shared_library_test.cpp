#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// The same library file in two folders, loaded from both: the loader maps
// each under the path it was opened by (run as root, the folder it checked
// held open, root_loads.h), and each lies in its own folder, resolved (a
// folder reached through a link reads as the folder it leads to).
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
  if (geteuid() != 0) {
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

}  // namespace
