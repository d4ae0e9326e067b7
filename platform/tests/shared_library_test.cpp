#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// The same library file in two folders, loaded from both: the loader maps
// each under the path it was opened by, and each lies in its own folder,
// resolved (a folder reached through a link reads as the folder it leads to).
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
  EXPECT_EQ(paths, (std::vector<std::string>{(a / name).string(), (linkToB / name).string()}));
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

}  // namespace
