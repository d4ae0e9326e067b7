// What counts as one whole version to a repair of a cut-off update: a
// version installed under an earlier release key stays whole, and so does
// one whose folder is a link the site laid; a file changed in place counts
// as not whole whatever its size; a kept list too large to be a list is not
// read; a library the list does not mark is whole without its execute bit
// (it is loaded, never started), so a version an earlier build placed so
// updates on; a file the list marks needs it whatever its bytes.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "update/install_roots.h"
#include "update/release_programs.h"
#include "update/tests/cut_off_site.h"
#include "update/update_errors.h"
#include "update/update_texts.h"
#include "update/whole_version.h"

namespace update {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace testing;

constexpr char kNext[] = "1.00.0300";

std::string InstalledVersion() {
  const auto value = reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar");
  return value ? value->Text() : "(none)";
}

std::string ServerOfTheClass() {
  const auto value = reg::GetValue(reg::Hive::ClassesRoot, TestServerKey(), "");
  return value ? value->Text() : "(none)";
}

// The installed version's folder moved where the site keeps it, below the
// world (a link at its name is laid by the test): its new path.
fs::path KeepInstalledVersionElsewhere(CutOffSite& site) {
  const fs::path kept = site.w.dir() / "srv/1.00.0100";
  fs::create_directories(kept.parent_path());
  fs::rename(site.w.install() / "1.00.0100", kept);
  return kept;
}

// The repair refuses the installed version's folder, a link it does not
// follow, says so, and leaves the installation as the cut-off run did.
void ExpectTheVersionLinkRefused(CutOffSite& site, const std::string& cutOff) {
  std::string said;
  EXPECT_EQ(RepairSaying(said), -1);
  EXPECT_NE(said.find(A(u8"1.00.0100: 版本文件夹是他人所建的符号链接，未跟随:") +
                      (site.w.install() / "1.00.0100").string()),
            std::string::npos)
      << said;
  EXPECT_EQ(site.Installation(), cutOff);
}

// 1.00.0200 installed by an update whose list was signed with the release
// key; then the site changes the key, and serves 1.00.0300 signed with the
// new one. A run of 1.00.0300 cut off before, or after, its install step
// wrote the installed version settles without a hand: on 1.00.0200 as it
// was installed while the new version is not whole, and the next update
// installs 1.00.0300.
TEST(WholeVersion, AVersionInstalledUnderAnEarlierReleaseKeyStaysWhole) {
  const struct {
    const char* point;
    bool endsOnTheRun;
  } cases[] = {
      {"file-placed", false},
      {"programs-ran", false},
      {"registered", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    CutOffSite site;
    ASSERT_EQ(Upgrader({"--update"}).status, 0);
    const std::string installed = site.Installation();
    site.w.ChangeReleaseKey();
    fs::remove_all(site.w.release());
    site.Release(kNext, "next");
    ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point));
    std::string said;
    EXPECT_EQ(RepairSaying(said), 1) << said;
    if (c.endsOnTheRun) {
      EXPECT_EQ(InstalledVersion(), kNext);
      EXPECT_EQ(ServerOfTheClass(), site.library(kNext).string());
    } else {
      EXPECT_EQ(site.Installation(), installed);
    }
    EXPECT_FALSE(fs::exists(site.journal()));
    const UpgraderRun next = Upgrader({"--update"});
    EXPECT_EQ(next.status, c.endsOnTheRun ? 1 : 0) << next.output;
    EXPECT_EQ(InstalledVersion(), kNext);
    EXPECT_EQ(ServerOfTheClass(), site.library(kNext).string());
  }
}

// The folder of the installed version is a link to where the site keeps
// it. A run cut off during its download, or after its install step wrote
// the installed version, is taken back to it when the link is root's or the
// install root owner's; a link anyone else made is not followed, and the
// repair says so. An install root of another user's is that user's
// installation (the store too): its runs, root's upgrader among them, and
// its repair have that user's rights.
TEST(WholeVersion, AVersionFolderThatIsALinkOfTheSitesSettles) {
  constexpr uid_t kOther = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const struct {
    const char* what;
    bool installRootOfOther;  // the install root belongs to the other user
    bool linkOfOther;         // the link belongs to the other user
    const char* point;
    bool settles;
  } cases[] = {
      {"root's link", false, false, "programs-ran", true},
      {"root's link, cut during the download", false, false, "file-placed", true},
      {"the install root owner's link", true, true, "file-placed", true},
      {"another user's link", false, true, "file-placed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    const fs::path kept = KeepInstalledVersionElsewhere(site);
    fs::create_directory_symlink(kept, site.w.install() / "1.00.0100");
    site.RegisterInstalled(site.w.install().string());
    if (c.installRootOfOther) {
      fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
      ASSERT_NO_FATAL_FAILURE(HandTo(site.w.dir(), kOther));
    }
    if (c.linkOfOther) {
      ASSERT_EQ(lchown((site.w.install() / "1.00.0100").c_str(), kOther, kOther), 0);
    }
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point));
    const std::string cutOff = site.Installation();
    std::string said;
    if (c.settles && c.installRootOfOther) {
      site.w.service().Stop();
      const UpgraderRun run = Upgrader({"--update"});
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(site.Installation(), before);
    } else if (c.settles) {
      EXPECT_EQ(RepairSaying(said), 1) << said;
      EXPECT_EQ(site.Installation(), before);
    } else {
      ExpectTheVersionLinkRefused(site, cutOff);
    }
  }
}

// Root's link at the installed version's folder leads on through a link
// another user laid, at the end of its text or in the middle, to the folder
// the site keeps: a run cut off during its download is not settled to what
// lies behind that user's link, and the repair says the link is not
// followed.
TEST(WholeVersion, AVersionFolderLinkLeadingThroughAnotherUsersLinkIsNotFollowed) {
  constexpr uid_t kOther = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const struct {
    const char* what;
    const char* othersLink;  // below the world, leading to `leadsTo`
    const char* leadsTo;
    const char* rootsLinkText;
  } cases[] = {
      {"at the end", "home/a/kept", "srv/1.00.0100", "home/a/kept"},
      {"in the middle", "home/a/srv", "srv", "home/a/srv/1.00.0100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    KeepInstalledVersionElsewhere(site);
    // (In a folder of root's: one the other user may write is a way of
    // the version's that user may change, and root's upgrader does
    // nothing there.)
    const fs::path othersLink = site.w.dir() / c.othersLink;
    fs::create_directories(othersLink.parent_path());
    fs::create_directory_symlink(site.w.dir() / c.leadsTo, othersLink);
    fs::create_directory_symlink(site.w.dir() / c.rootsLinkText, site.w.install() / "1.00.0100");
    // Registered while the way was all root's: root registers nothing
    // through a link another user may change.
    site.RegisterInstalled(site.w.install().string());
    ASSERT_EQ(lchown(othersLink.c_str(), kOther, kOther), 0);
    ASSERT_NO_FATAL_FAILURE(CutOffAt("file-placed"));
    const std::string cutOff = site.Installation();
    ExpectTheVersionLinkRefused(site, cutOff);
  }
}

// A run cut off after its registration whose version has a file changed in
// place, at the size the list gives: the version is not whole, and the run
// is taken back.
TEST(WholeVersion, AFileChangedInPlaceAtItsSizeIsNotWhole) {
  const struct {
    const char* what;
    const char* file;
  } cases[] = {
      {"a plain file", "a.dat"},
      {"the component's library", "libTuvakRx.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt("registered"));
    const fs::path file = site.w.install() / UpdateWorld::kRelease / c.file;
    const auto size = fs::file_size(file);
    {
      // One byte in the middle, flipped where it lies.
      const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      char byte = 0;
      ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(size / 2)), 1);
      byte = static_cast<char>(byte ^ 0x20);
      ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(size / 2)), 1);
      ::close(fd);
    }
    ASSERT_EQ(fs::file_size(file), size);
    std::string said;
    EXPECT_EQ(RepairSaying(said), 1) << said;
    EXPECT_EQ(site.Installation(), before);
  }
}

// What a check of the version's files says, one text each.
std::vector<std::string> NotWhole(const VersionFiles& files) {
  std::vector<std::string> texts;
  for (const VersionFault& fault : files.notWhole) texts.push_back(fault.Text());
  return texts;
}

// A release whose list the release tools made before they marked the
// programs: the update places its programs (the script, and the component's
// ELF library) executable as the release folder has them. The script is
// whole only while it is executable; the library, which is loaded and never
// started, is whole as plain data too.
TEST(WholeVersion, AProgramOfAListThatMarksNoneIsPlacedExecutableAndWholeOnlyWhileItIs) {
  const struct {
    const char* file;
    bool wholeAsPlainData;
  } cases[] = {
      {kSiteProgram, false},
      {"libTuvakRx.so", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CutOffSite site;
    ASSERT_NO_FATAL_FAILURE(site.TakeTheMarksOff());
    ASSERT_EQ(Upgrader({"--update"}).status, 0);
    const fs::path file = site.w.versionDir() / c.file;
    EXPECT_TRUE(CutOffSite::IsProgram(file));
    const auto check = [&] {
      return NotWhole(CheckVersionFiles(InstallRoots(site.w.install().string(), site.w.system().string()),
                                        site.w.install().string(), UpdateWorld::kRelease,
                                        site.w.releasePublicKey()));
    };
    EXPECT_EQ(check(), std::vector<std::string>{});
    fs::permissions(file, fs::perms(0644));
    const std::vector<std::string> notExecutable{update::Ansi(texts::kVersionProgramNotExecutable) + file.string()};
    EXPECT_EQ(check(), c.wholeAsPlainData ? std::vector<std::string>{} : notExecutable);
  }
}

// The program headers of the 64-bit ELF file open on `fd`, each with where
// it lies in the file.
void ReadSegments(int fd, std::vector<std::pair<off_t, Elf64_Phdr>>& segments) {
  Elf64_Ehdr header{};
  ASSERT_EQ(::pread(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
    ASSERT_EQ(::pread(fd, &segment, sizeof segment, at), static_cast<ssize_t>(sizeof segment));
    segments.emplace_back(at, segment);
  }
}

// A copy of the program at `from`, at `to`, that names no interpreter: its
// interpreter's program header made an unused one.
void CopyWithoutInterpreter(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  const int fd = ::open(to.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::pair<off_t, Elf64_Phdr>> segments;
  ASSERT_NO_FATAL_FAILURE(ReadSegments(fd, segments));
  bool found = false;
  for (auto [at, segment] : segments) {
    if (segment.p_type != PT_INTERP) continue;
    segment.p_type = PT_NULL;
    ASSERT_EQ(::pwrite(fd, &segment, sizeof segment, at), static_cast<ssize_t>(sizeof segment));
    found = true;
  }
  ::close(fd);
  ASSERT_TRUE(found) << from;
}

// A shared library is told from a program by its bytes alone: a library
// needs no execute bit, a program (one that names its interpreter, or a
// position-independent one that names none) does, and so does anything that
// is no library of this machine.
TEST(WholeVersion, ALibraryIsToldFromAProgramByItsBytes) {
  platform::testing::TempWorld world;
  const fs::path bin = fs::path(TUVAK_BINARY_DIR) / "bin";
  const std::string library = ReadText(TUVAK_TEST_COMPONENT);
  WriteText(world.dir() / "script", "#!/bin/sh\nexit 0\n");
  WriteText(world.dir() / "cut-short.so", library.substr(0, 64));
  WriteText(world.dir() / "plain.dat", "plain data");
  std::string otherOrder = library;
  otherOrder[EI_DATA] = otherOrder[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
  WriteText(world.dir() / "other-order.so", otherOrder);
  ASSERT_NO_FATAL_FAILURE(CopyWithoutInterpreter(bin / "TuvakUpgrader", world.dir() / "no-interpreter"));
  const struct {
    fs::path file;
    bool library;
  } cases[] = {
      {TUVAK_TEST_COMPONENT, true},
      {bin / "TuvakUpgrader", false},
      {bin / "tuvak-reg", false},
      {world.dir() / "no-interpreter", false},
      {world.dir() / "script", false},
      {world.dir() / "cut-short.so", false},
      {world.dir() / "plain.dat", false},
      {world.dir() / "other-order.so", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const int fd = ::open(c.file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IsLoadedLibraryByItsBytes(fd), c.library);
    ::close(fd);
  }
}

// The mark of a position-independent program (DF_1_PIE) taken off the ELF
// file at `path`.
void ClearProgramMark(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::pair<off_t, Elf64_Phdr>> segments;
  ASSERT_NO_FATAL_FAILURE(ReadSegments(fd, segments));
  bool cleared = false;
  for (const auto& placed : segments) {
    const Elf64_Phdr& segment = placed.second;
    if (segment.p_type != PT_DYNAMIC) continue;
    for (std::uint64_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      ASSERT_EQ(::pread(fd, &entry, sizeof entry, static_cast<off_t>(at)), static_cast<ssize_t>(sizeof entry));
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_FLAGS_1 || !(entry.d_un.d_val & DF_1_PIE)) continue;
      entry.d_un.d_val &= ~static_cast<Elf64_Xword>(DF_1_PIE);
      ASSERT_EQ(::pwrite(fd, &entry, sizeof entry, static_cast<off_t>(at)), static_cast<ssize_t>(sizeof entry));
      cleared = true;
    }
  }
  ::close(fd);
  ASSERT_TRUE(cleared) << path;
}

// A program the list marks is started, whatever its bytes look like: a
// copy of the loader, a program of the shared type with an entry point that
// names no interpreter and no longer carries the mark of a program. Placed
// 0644 it is not whole (as a library the list does not mark would be).
TEST(WholeVersion, AProgramTheListMarksNeedsItsExecuteBitWhateverItsBytes) {
  platform::testing::TempWorld world;
  const fs::path bin = fs::path(TUVAK_BINARY_DIR) / "bin";
  const fs::path unmarked = world.dir() / "unmarked";
  ASSERT_NO_FATAL_FAILURE(CopyWithoutInterpreter(bin / "TuvakUpgrader", unmarked));
  ASSERT_NO_FATAL_FAILURE(ClearProgramMark(unmarked));
  const fs::path cases[] = {fs::canonical("/lib64/ld-linux-x86-64.so.2"), unmarked};
  for (const fs::path& program : cases) {
    SCOPED_TRACE(program.string());
    CutOffSite site;
    site.w.AddFile(kSiteProgram, ReadText(program), true);
    site.w.SetList(kSiteList);
    ASSERT_NO_FATAL_FAILURE(site.w.Sign());
    ASSERT_EQ(Upgrader({"--update"}).status, 0);
    const fs::path file = site.w.versionDir() / kSiteProgram;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsLoadedLibraryByItsBytes(fd));
    ::close(fd);
    const auto check = [&] {
      return NotWhole(CheckVersionFiles(InstallRoots(site.w.install().string(), site.w.system().string()),
                                        site.w.install().string(), UpdateWorld::kRelease,
                                        site.w.releasePublicKey()));
    };
    EXPECT_EQ(check(), std::vector<std::string>{});
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(check(),
              std::vector<std::string>{update::Ansi(texts::kVersionProgramNotExecutable) + file.string()});
  }
}

// A release installed from a list without marks by an update of an earlier
// build, which placed the list's libraries as plain data (0644): the
// component loads and the counter sells. Its next update, from a list with
// or without marks, is cut off at a point of its run: the next update
// settles to one whole version (the one installed, or the next where the
// store names it whole) and installs the next release, whose component the
// upgrader loads to register it.
TEST(WholeVersion, AVersionWhoseLibrariesAnEarlierUpdatePlacedAsPlainDataUpdatesOnAfterACutOff) {
  const struct {
    const char* point;
    bool nextMarked;  // the next release's list marks its programs
    int settles;      // what the next update returns: 0 installed, 1 nothing newer
  } cases[] = {
      {"file-fetched@2", true, 0},  {"file-placed@2", true, 0},  {"file-placed@3", false, 0},
      {"moved-to-system", true, 0}, {"programs-ran", true, 0},   {"programs-ran", false, 0},
      {"registered", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.nextMarked ? "" : ", next list without marks"));
    CutOffSite site;
    ASSERT_NO_FATAL_FAILURE(site.TakeTheMarksOff());
    ASSERT_EQ(Upgrader({"--update"}).status, 0);
    const fs::path library = site.w.versionDir() / "libTuvakRx.so";
    fs::permissions(library, fs::perms(0644));
    ASSERT_EQ(platform::testing::RunProgram({TuvakReg(), "register", library.string()}), 0);
    fs::remove_all(site.w.release());
    site.Release(kNext, "next");
    if (!c.nextMarked) {
      ASSERT_NO_FATAL_FAILURE(site.TakeTheMarksOff());
    }
    ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point));
    const UpgraderRun next = Upgrader({"--update"});
    EXPECT_EQ(next.status, c.settles) << next.output;
    EXPECT_EQ(InstalledVersion(), kNext);
    EXPECT_EQ(ServerOfTheClass(), site.library(kNext).string());
    EXPECT_FALSE(fs::exists(site.journal()));
    std::string said;
    EXPECT_EQ(RepairSaying(said), 0) << said;
  }
}

// A kept list of 1 GiB is not read: the check says the list is too large,
// at once and without the memory to hold it.
TEST(WholeVersion, AHugeKeptListIsNotRead) {
  UpdateWorld w;
  const fs::path folder = w.install() / UpdateWorld::kRelease;
  fs::create_directories(folder);
  WriteText(folder / "filelist.xml.sig", "not a signature");
  {
    const int fd = ::open((folder / "filelist.xml").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  const auto begun = std::chrono::steady_clock::now();
  const VersionFiles files =
      CheckVersionFiles(InstallRoots(w.install().string(), w.system().string()), w.install().string(),
                        UpdateWorld::kRelease, w.releasePublicKey());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  const std::vector<std::string> tooLarge{update::Ansi(texts::kVersionListTooLarge) +
                                          (w.install() / UpdateWorld::kRelease / "filelist.xml").string()};
  EXPECT_EQ(NotWhole(files), tooLarge);
}

}  // namespace
}  // namespace update
