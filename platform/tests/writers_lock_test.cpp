#include "platform/writers_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/testing/held_temp_folder.h"
#include "platform/testing/other_users.h"

namespace {

namespace fs = std::filesystem;
using platform::SharedFolder;
using platform::WritersLock;
using platform::testing::OutsiderHoldingLocks;
using platform::testing::RunAs;
using std::chrono::milliseconds;

// Two users of the counter, the group they share, and a user outside it.
constexpr uid_t kUserA = 19501;
constexpr uid_t kUserB = 19502;
constexpr gid_t kCounterGroup = 19600;
constexpr uid_t kOutsider = 19503;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Layout {
  const char* name;
  mode_t folderMode;
  mode_t lockMode;  // what the lock file made there gets
  bool outsiderOpens;  // a user outside the group may open it at all
};

// A lock file made in a shared folder may be opened by the folder's
// writers only; a user outside the group opens it neither for reading nor
// for writing, and so can hold no lock of it, whatever it does.
TEST(WritersLock, MadeWithTheWritersModeOfItsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as the counter's users";
  const Layout layouts[] = {
      {"the owner's own (0755)", 0755, 0600, false},
      {"group 0775", 0775, 0660, false},
      {"group 2775", 02775, 0660, false},
      {"everyone 1777", 01777, 0666, true},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    platform::testing::HeldTempFolder held("writers-lock");
    const fs::path folder = held.path() / "data";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUserA, kCounterGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), layout.folderMode), 0);
    ::chmod(held.path().c_str(), 0755);
    const fs::path lockPath = folder / "x.lock";
    // Made by a member of the group, as a HIS process makes it.
    ASSERT_EQ(RunAs(kUserA, {kCounterGroup},
                    [&] {
                      WritersLock lock(SharedFolder::Open(folder.string(), false), "x.lock");
                      return lock && lock.Take(0, milliseconds(0));
                    }),
              0);
    EXPECT_EQ(ModeOf(lockPath), layout.lockMode);
    // The outsider cannot open it even for reading, so it takes no lock.
    const int outsider = RunAs(kOutsider, {}, [&] {
      const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
      return fd >= 0;
    });
    EXPECT_EQ(outsider == 0, layout.outsiderOpens);
    // The other member takes it, while the outsider holds an flock of the
    // folder, as any reader of it can.
    OutsiderHoldingLocks holder(kOutsider, {folder});
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(holder.held(0).flocked);
    EXPECT_EQ(RunAs(kUserB, {kCounterGroup},
                    [&] {
                      WritersLock lock(SharedFolder::Open(folder.string(), false), "x.lock");
                      return lock && lock.Take(0, milliseconds(0));
                    }),
              layout.folderMode == 0755 ? 1 : 0);
    EXPECT_TRUE(holder.Release());
  }
}

struct Found {
  const char* name;
  uid_t owner;
  mode_t folderMode, foundMode;
  uid_t user;        // who takes the lock
  bool taken;        // the lock is taken (narrowed first)
  mode_t afterMode;  // the file's mode afterwards
};

// A lock file found at the name with a mode that lets others read it (as
// earlier releases made them) is narrowed to the writers' mode where the
// taker may (its own, or root), and otherwise not used.
TEST(WritersLock, AWideLockFileFoundIsNarrowedOrNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay other users' files";
  const Found cases[] = {
      {"the taker's own 0664", kUserA, 02775, 0664, kUserA, true, 0660},
      {"the taker's own 0644 in its own folder", kUserA, 0755, 0644, kUserA, true, 0600},
      {"another member's 0664", kUserB, 02775, 0664, kUserA, false, 0664},
      {"another member's 0660", kUserB, 02775, 0660, kUserA, true, 0660},
      {"another member's 0664, taken by root", kUserB, 02775, 0664, 0, true, 0660},
      {"another member's 0644 (not shared)", kUserB, 02775, 0644, 0, false, 0644},
  };
  for (const Found& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::HeldTempFolder held("writers-lock");
    ::chmod(held.path().c_str(), 0755);
    const fs::path folder = held.path() / "data";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUserA, kCounterGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const fs::path lockPath = folder / "x.lock";
    std::ofstream(lockPath).close();
    ASSERT_EQ(::chown(lockPath.c_str(), c.owner, kCounterGroup), 0);
    ASSERT_EQ(::chmod(lockPath.c_str(), c.foundMode), 0);
    const auto take = [&] {
      WritersLock lock(SharedFolder::Open(folder.string(), false), "x.lock");
      const bool taken = lock && lock.Take(0, milliseconds(0));
      // Not taken: for a reason said.
      return taken == c.taken && (taken || !lock.problem().empty());
    };
    const int result = c.user == 0 ? (take() ? 0 : 1) : RunAs(c.user, {kCounterGroup}, take);
    EXPECT_EQ(result, 0) << (c.taken ? "not taken" : "taken, or refused without a reason");
    EXPECT_EQ(ModeOf(lockPath), c.afterMode);
  }
}

// A lock file removed while another held it: the one waiting takes the
// lock of the file at the name now, not of the one removed.
TEST(WritersLock, ALockFileReplacedWhileWaitedForIsLetGo) {
  platform::testing::HeldTempFolder held("writers-lock");
  const fs::path folder = held.path();
  WritersLock first(SharedFolder::Open(folder.string(), false), "x.lock");
  ASSERT_TRUE(first);
  platform::LockFile::Hold firstHold = first.Take(0, milliseconds(0));
  ASSERT_TRUE(firstHold);
  WritersLock second(SharedFolder::Open(folder.string(), false), "x.lock");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second.Take(0, milliseconds(0)));
  fs::remove(folder / "x.lock");
  // Removed: the first's lock is stale, and the second takes the new file.
  platform::LockFile::Hold secondHold = second.Take(0, milliseconds(0));
  ASSERT_TRUE(secondHold);
  EXPECT_TRUE(second.StillNamed());
  EXPECT_FALSE(first.StillNamed());
}

// A lock file removed, or replaced by a rename, after a waiter opened it
// and before the holder let go: the waiter then gets the lock of a file no
// name leads to, which it lets go, taking the lock of the file at the name
// now, which excludes whoever opens the name after it.
TEST(WritersLock, ALockTakenOnAFileGoneWhileWaitedForIsNotKept) {
  const struct {
    const char* name;
    std::function<void(const fs::path& lock)> befall;
  } cases[] = {
      {"removed", [](const fs::path& lock) { fs::remove(lock); }},
      {"replaced",
       [](const fs::path& lock) {
         const fs::path other = lock.string() + ".new";
         std::ofstream(other).close();
         fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
         fs::rename(other, lock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::HeldTempFolder held("writers-lock");
    const fs::path folder = held.path();
    WritersLock first(SharedFolder::Open(folder.string(), false), "x.lock");
    ASSERT_TRUE(first);
    platform::LockFile::Hold firstHold = first.Take(0, milliseconds(0));
    ASSERT_TRUE(firstHold);
    WritersLock waiter(SharedFolder::Open(folder.string(), false), "x.lock");
    ASSERT_TRUE(waiter);
    c.befall(folder / "x.lock");
    firstHold.Release();
    platform::LockFile::Hold waiterHold = waiter.Take(0, milliseconds(0));
    ASSERT_TRUE(waiterHold);
    EXPECT_TRUE(waiter.StillNamed());
    WritersLock later(SharedFolder::Open(folder.string(), false), "x.lock");
    ASSERT_TRUE(later);
    EXPECT_FALSE(later.Take(0, milliseconds(0))) << "two holders of the change lock at once";
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
}

// The change lock of a lock that an earlier release's writers know as an
// flock of the folder: it holds that flock too while it is free, letting
// go of it with the lock, and when another holds it past its bound, it is
// taken without it.
TEST(WritersLock, TheChangeLockTakesTheEarlierReleasesFolderLockWithinItsBound) {
  platform::testing::HeldTempFolder held("writers-lock");
  const fs::path folder = held.path();
  const auto flockFree = [&] {
    platform::FolderLock other(folder.string(), milliseconds(0));
    return static_cast<bool>(other);
  };
  WritersLock lock(SharedFolder::Open(folder.string(), false), "x.lock", WritersLock::Earlier::FolderLock);
  ASSERT_TRUE(lock);
  {
    platform::LockFile::Hold changing = lock.Take(0, milliseconds(0));
    ASSERT_TRUE(changing);
    EXPECT_TRUE(changing.keepsBeside());
    EXPECT_FALSE(flockFree());
    // The resend lock is this release's own only.
    platform::LockFile::Hold resending = lock.Take(1, milliseconds(0));
    ASSERT_TRUE(resending);
    EXPECT_FALSE(resending.keepsBeside());
  }
  EXPECT_TRUE(flockFree());

  platform::FolderLock earlier(folder.string(), milliseconds(0));
  ASSERT_TRUE(earlier);
  const auto start = std::chrono::steady_clock::now();
  platform::LockFile::Hold changing = lock.Take(0, milliseconds(0));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(changing);
  EXPECT_FALSE(changing.keepsBeside());
  EXPECT_GE(took, platform::kEarlierReleaseWait);
  EXPECT_LT(took, std::chrono::seconds(5));  // a failure limit only
}

}  // namespace
