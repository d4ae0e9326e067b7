// The order of release versions, and a run's placements taken back or kept.
#include <gtest/gtest.h>

#include "update/placed_files.h"
#include "update/release_check.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

TEST(ReleaseVersions, AreComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    // The sign of a against b, or nullopt when either text is no version. The rows put the bad
    // text on both sides, so neither argument may go unchecked: an empty text, an empty part as in
    // "1..0" or "1.0.", a letter or a minus sign each give nullopt.
    std::optional<int> order;
  } cases[] = {
      {"1.00.0200", "1.00.0100", 1},
      {"1.00.0100", "1.00.0200", -1},
      {"1.00.0100", "1.00.0100", 0},
      {"1.00.0100", "1.0.100", 0},     // leading zeros do not count
      {"1.00.1000", "1.00.0999", 1},   // numbers, not texts
      {"1.10", "1.9", 1},
      {"1.00.0100.1", "1.00.0100", 1},  // a missing number counts as 0
      {"1.00.0100.0", "1.00.0100", 0},
      {"2", "1.99.9999", 1},
      {"99999999999999999999.1", "99999999999999999999.0", 1},  // no overflow
      {"1.00.0100", "", std::nullopt},
      {"1.00.0100", "1.00.0000x", std::nullopt},
      {"1..0", "1.0", std::nullopt},
      {"1.0.", "1.0", std::nullopt},
      {"v1.0", "1.0", std::nullopt},
      {"-1", "1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " / " << c.b;
}

class Placements : public ::testing::Test {
 protected:
  fs::path File(const std::string& name) const { return world.dir() / name; }
  // A new file laid beside `name`, ready to be placed over it.
  std::string Fresh(const std::string& name, const std::string& bytes) {
    WriteText(File(name + ".new"), bytes);
    return File(name + ".new").string();
  }
  platform::testing::TempWorld world;
};

TEST_F(Placements, UndoRemovesNewFilesAndPutsReplacedOnesBack) {
  WriteText(File("old.dat"), "old");
  // The folder is there before MakeFolder names it, and Undo is still expected to remove it.
  fs::create_directories(File("made"));
  {
    PlacedFiles placed;
    placed.MakeFolder(File("made").string());
    ASSERT_TRUE(placed.Place(Fresh("made/new.dat", "new"), File("made/new.dat").string()));
    ASSERT_TRUE(placed.Place(Fresh("old.dat", "first"), File("old.dat").string()));
    // This placement replaces "first", not "old", so Undo has to go back past both placements: a
    // file left at "first" would fail the check below.
    ASSERT_TRUE(placed.Place(Fresh("old.dat", "second"), File("old.dat").string()));
    EXPECT_EQ(ReadText(File("old.dat")), "second");
    placed.Undo();
  }
  EXPECT_EQ(ReadText(File("old.dat")), "old");
  EXPECT_FALSE(fs::exists(File("made")));
  // With only old.dat left, neither a ".new" file nor a copy of a replaced file may remain.
  EXPECT_EQ(testing::UpdateWorld::Files(world.dir()), std::vector<std::string>{"old.dat"});
}

TEST_F(Placements, KeepDropsTheReplacedFiles) {
  WriteText(File("old.dat"), "old");
  {
    // Undo is not called here: the end of the block alone must leave the new file in place and
    // drop the replaced one.
    PlacedFiles placed;
    ASSERT_TRUE(placed.Place(Fresh("old.dat", "new"), File("old.dat").string()));
    // Not placed over a folder; nothing changes.
    fs::create_directories(File("folder"));
    EXPECT_FALSE(placed.Place(Fresh("x", "x"), File("folder").string()));
  }
  EXPECT_EQ(ReadText(File("old.dat")), "new");
  // x.new stays because its placement was refused, while old.dat.new is gone because its placement
  // succeeded.
  EXPECT_EQ(testing::UpdateWorld::Files(world.dir()), (std::vector<std::string>{"old.dat", "x.new"}));
}

}  // namespace
}  // namespace update
