#include "support/call_log.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/level.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>
#include <log4cxx/spi/location/locationinfo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/fd_write.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/shared_folder.h"
#include "platform/writers_lock.h"
#include "support/log_loss.h"

namespace {

constexpr char kFolderName[] = "Log";

// A rolling log of the folder: at `maxSize` the next line starts a new
// file; the file before becomes ".1", the one before that ".2", up to
// `backups`. Its roll-over is taken under `rollLockName`.
struct RollingLog {
  const char* fileName;
  off_t maxSize;
  int backups;
  const char* rollLockName;
};

// The lock files of the roll-overs, in the log's folder: only the writers
// of the folder may open them (platform/writers_lock.h), so that a user
// who may only read cannot hold a roll-over back.
constexpr RollingLog kOwnLines{"LCMedicareComLog.log", 10 * 1024 * 1024, 13, "LCMedicareComLog.lock"};
// What other users' processes handed over: a bound of its own, over every
// run together, that the call log's own lines never pay for.
constexpr RollingLog kHandedLines{"LCMedicareComLog.handed.log", 1024 * 1024, 1, "LCMedicareComLog.handed.lock"};

// Where the data folder of now keeps `log`.
std::string LogPath(const RollingLog& log) { return platform::DataFolder() + kFolderName + "/" + log.fileName; }

using Clock = std::chrono::steady_clock;
// How often a writer looks whether the file it keeps open is still the
// log's: another process's roll-over gives the name a new file, and the
// file rolled past the last backup, or the whole folder, may be removed.
// Between looks a line costs its one write.
constexpr std::chrono::milliseconds kLookEvery(100);
// A roll-over that could not move the file aside (something that is not a
// file of the log holds a backup's name) is tried again no sooner than
// this: every line meanwhile costs its one write, not another try.
constexpr std::chrono::seconds kRollAgainAfter(1);

std::function<void()>& BeforeRollOver() {
  static std::function<void()> action;
  return action;
}

std::function<void()>& WhileRollingOver() {
  static std::function<void()> action;
  return action;
}

// The log's folder, opened from the data folder (platform/shared_folder.h:
// never through a link, what is made there is the folder owner's), and its
// file kept open between lines. The lines are formatted by the log
// library's pattern layout, and written here.
class CallLogFile {
 public:
  explicit CallLogFile(const RollingLog& kind) : kind_(kind) {}

  // Takes the data folder of now.
  void Configure() {
    std::lock_guard<std::mutex> lock(mu_);
    ConfigureHere();
  }

  // Takes the data folder of the moment its next line comes: a log whose
  // file is made only where a line comes.
  void ConfigureAtNextLine() {
    std::lock_guard<std::mutex> lock(mu_);
    configureAtNextLine_ = true;
  }

  // One line at `level`, UTF-8.
  void Write(const log4cxx::LevelPtr& level, const std::string& message) {
    auto event = std::make_shared<log4cxx::spi::LoggingEvent>(
        LOG4CXX_STR("root"), level, message, log4cxx::spi::LocationInfo::getLocationUnavailable());
    std::lock_guard<std::mutex> lock(mu_);
    if (configureAtNextLine_) {
      ConfigureHere();
      configureAtNextLine_ = false;
    }
    if (!configured_) return;
    log4cxx::LogString line;
    log4cxx::helpers::Pool pool;
    layout_->format(line, event, pool);
    const Clock::time_point now = Clock::now();
    if (now - lookedAt_ >= kLookEvery) {
      LookAgain(now);
    } else if (file_) {
      // The other processes' lines count towards the bound at once: one
      // look at the file kept open, which a roll-over moved away when it
      // is full.
      struct stat kept {};
      if (::fstat(file_.get(), &kept) == 0) size_ = kept.st_size;
    }
    if (file_ && size_ >= kind_.maxSize && now >= rollAgainAt_) {
      // Full, unless another process rolled it over first.
      LookAgain(now);
      if (file_ && size_ >= kind_.maxSize) RollOver(now);
    }
    if (!file_) {
      support::ReportLogLoss(path_, why_);
      return;
    }
    if (!platform::WriteAll(file_.get(), line.data(), line.size())) {
      support::ReportLogLoss(path_, std::strerror(errno));
      return;
    }
    size_ += static_cast<off_t>(line.size());
  }

 private:
  // Opens the log's folder in the data folder, made when missing, and the
  // file in it.
  void Open(Clock::time_point now) {
    lookedAt_ = now;
    // A roll-over that could not be done was of the file kept until now.
    rollAgainAt_ = Clock::time_point();
    file_ = platform::FileDescriptor();
    folder_ = platform::SharedFolder::Open(dataFolder_, true).Folder(kFolderName, true);
    OpenFile();
  }

  // Goes on with the file kept open while the log's name in the data
  // folder still leads to it; else (rolled away by another process, or
  // removed, with its folder or not) opens what the name leads to now,
  // made again where nothing is there.
  void LookAgain(Clock::time_point now) {
    lookedAt_ = now;
    struct stat kept {}, named {}, folder {}, namedFolder {};
    const std::string folderPath = dataFolder_ + kFolderName;
    if (file_ && ::fstat(file_.get(), &kept) == 0 && folder_.StateOf(kind_.fileName, named) &&
        named.st_dev == kept.st_dev && named.st_ino == kept.st_ino && ::fstat(folder_.fd(), &folder) == 0 &&
        ::fstatat(AT_FDCWD, folderPath.c_str(), &namedFolder, AT_SYMLINK_NOFOLLOW) == 0 &&
        namedFolder.st_dev == folder.st_dev && namedFolder.st_ino == folder.st_ino) {
      // The other processes' lines count towards the roll-over too.
      size_ = kept.st_size;
      return;
    }
    Open(now);
  }

  void OpenFile() {
    size_ = 0;
    if (!folder_) {
      why_ = folder_.problem().empty() ? folder_.path() + ": " + std::strerror(folder_.error()) : folder_.problem();
      support::ReportLogLoss(path_, why_);
      return;
    }
    platform::OpenedFile opened =
        folder_.Open(kind_.fileName, O_WRONLY | O_APPEND | O_CREAT, platform::Owners::Any, 0666);
    struct stat st {};
    if (!opened.fd || ::fstat(opened.fd.get(), &st) != 0) {
      why_ = opened.foreign == platform::OpenedFile::Foreign::Linked ? "another name leads to the file too"
             : opened.notRegular                                      ? "not a plain file"
             : !opened.problem.empty()                                ? opened.problem
                                                                      : std::strerror(opened.error ? opened.error : errno);
      support::ReportLogLoss(path_, why_);
      return;
    }
    file_ = std::move(opened.fd);
    size_ = st.st_size;
  }

  void ConfigureHere() {
    dataFolder_ = platform::DataFolder();
    path_ = LogPath(kind_);
    if (!layout_) {
      layout_ = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("[%d %-5p %t]%m%n"));
      log4cxx::helpers::Pool pool;
      layout_->activateOptions(pool);
    }
    configured_ = true;
    Open(Clock::now());
  }

  // The full file moves away, a new file starts, the oldest backup goes,
  // each other moves one up, and the full file becomes the first; within
  // the opened folder, so that a name swapped for a link is moved itself,
  // never followed. Where the file cannot be moved away, it goes on taking
  // the lines, and that is told.
  void RollOver(Clock::time_point now) {
#ifdef TUVAK_CALL_LOG_MOMENTS
    if (const auto& action = BeforeRollOver()) action();
#endif
    // One process of the counter rolls the log over at a time, and only
    // the full file it found: another that found it full too then finds
    // the log's name leading to the new file, and goes on with that one.
    // The lock is tried, never waited for: while another process rolls the
    // log over, the line goes to the full file, and the next line tries
    // again. A lock file that cannot be used (nor made) leaves the log to
    // be rolled over on this process's look alone.
    struct stat held {}, found {};
    if (::fstat(folder_.fd(), &held) != 0) return Open(now);
    // The lock file of the folder of the log: one of a folder opened before
    // goes.
    if (rollLock_ && (::fstat(rollLock_->folder().fd(), &found) != 0 || found.st_dev != held.st_dev ||
                      found.st_ino != held.st_ino))
      rollLock_.reset();
    if (!rollLock_) {
      platform::SharedFolder lockFolder = platform::SharedFolder::Open(dataFolder_, false).Folder(kFolderName, false);
      // The folder exchanged since it was opened: the log is opened again.
      if (!lockFolder || ::fstat(lockFolder.fd(), &found) != 0 || found.st_dev != held.st_dev ||
          found.st_ino != held.st_ino)
        return Open(now);
      rollLock_.emplace(std::move(lockFolder), kind_.rollLockName);
    }
    const platform::LockFile::Hold rolling = rollLock_->Take(0, std::chrono::milliseconds(0));
    if (!rolling && *rollLock_ && errno == EWOULDBLOCK) return;
    struct stat kept {}, named {};
    if (::fstat(file_.get(), &kept) != 0 || !folder_.StateOf(kind_.fileName, named) || named.st_dev != kept.st_dev ||
        named.st_ino != kept.st_ino)
      return Open(now);
    size_ = kept.st_size;
    if (size_ < kind_.maxSize) return;
#ifdef TUVAK_CALL_LOG_MOMENTS
    if (const auto& action = WhileRollingOver()) action();
#endif
    // The full file moves away first, so that the other writers go on with
    // a new file at once, however long the oldest backup takes to remove.
    // A roll-over cut short after that left it at the first move's name:
    // that one goes on to the backups first, and where it cannot, nothing
    // is moved over it.
    const std::string first = std::string(kind_.fileName) + ".1";
    const std::string moving = MovingName();
    if (folder_.StateOf(moving, found) && !ShiftBackups()) return NotRolled(now, first);
    if (!folder_.Rename(kind_.fileName, moving)) {
      // Rolled over meanwhile by a process that takes no lock.
      if (errno == ENOENT) return Open(now);
      return NotRolled(now, moving);
    }
    rollAgainAt_ = Clock::time_point();
    file_ = platform::FileDescriptor();
    OpenFile();
    if (!ShiftBackups()) NotRolled(now, first);
  }

  // The oldest backup goes, each other moves one up, and the file moved
  // away becomes the first. False (errno set) where it cannot.
  bool ShiftBackups() {
    const std::string name = kind_.fileName;
    folder_.Remove(name + "." + std::to_string(kind_.backups));
    for (int i = kind_.backups - 1; i >= 1; --i)
      folder_.Rename(name + "." + std::to_string(i), name + "." + std::to_string(i + 1));
    return folder_.Rename(MovingName(), name + ".1");
  }

  // The full file's name while a roll-over moves the backups up.
  std::string MovingName() const { return std::string(kind_.fileName) + ".0"; }

  // Says that the log could not be rolled over (errno: the full file could
  // not be given the name `to`), and tries again no sooner than
  // kRollAgainAfter.
  void NotRolled(Clock::time_point now, const std::string& to) {
    support::ReportLogNotRolled(path_, folder_.PathOf(to) + ": " + std::strerror(errno));
    rollAgainAt_ = now + kRollAgainAfter;
  }

  const RollingLog& kind_;
  std::mutex mu_;
  bool configured_ = false;
  bool configureAtNextLine_ = false;
  std::string path_;
  std::string dataFolder_;  // with its trailing slash
  platform::SharedFolder folder_;
  std::optional<platform::WritersLock> rollLock_;  // of folder_, opened at its first roll-over
  platform::FileDescriptor file_;
  off_t size_ = 0;
  Clock::time_point lookedAt_;
  Clock::time_point rollAgainAt_;
  std::string why_;
  log4cxx::LayoutPtr layout_;
};

CallLogFile& TheLog() {
  static CallLogFile* log = new CallLogFile(kOwnLines);
  return *log;
}

CallLogFile& TheHandedLog() {
  static CallLogFile* log = new CallLogFile(kHandedLines);
  return *log;
}

// The library keeps its texts in UTF-8: a line decoded from 936 goes to it
// as UTF-8 directly.
void Write(const log4cxx::LevelPtr& level, const std::string& message) {
  TheLog().Write(level, platform::AnsiToUtf8(message));
}

}  // namespace

std::string CallLogPath() { return LogPath(kOwnLines); }

std::string HandedLinesPath() { return LogPath(kHandedLines); }

void InitLog() {
  try {
    TheLog().Configure();
  } catch (const std::exception& e) {
    support::ReportLogLoss(CallLogPath(), e.what());
  }
  // The file of handed lines is opened (and so made) at its first line.
  TheHandedLog().ConfigureAtNextLine();
}

namespace {

// One line at a level into the log at `path()`, which only a loss needs.
// A line that cannot be written is lost while the sale goes on; the loss
// is told once.
template <class F>
void WriteLine(std::string (*path)(), F write) {
  try {
    write();
  } catch (const std::exception& e) {
    support::ReportLogLoss(path(), e.what());
  } catch (...) {
    support::ReportLogLoss(path(), "unknown failure");
  }
}

}  // namespace

void LogInfo(const std::string& message, const std::string& flag) {
  if (flag != "1") return;
  WriteLine(CallLogPath, [&] { Write(log4cxx::Level::getInfo(), message); });
}

void LogError(const std::string& message) {
  WriteLine(CallLogPath, [&] { Write(log4cxx::Level::getError(), message); });
}

void LogWarn(const std::string& message) {
  WriteLine(CallLogPath, [&] { Write(log4cxx::Level::getWarn(), message); });
}

void LogDebug(const std::string& message) {
  WriteLine(CallLogPath, [&] { Write(log4cxx::Level::getDebug(), message); });
}

void WriteHandedLine(const std::string& utf8, bool error) {
  WriteLine(HandedLinesPath, [&] {
    TheHandedLog().Write(error ? log4cxx::Level::getError() : log4cxx::Level::getInfo(), utf8);
  });
}

void CloseLog() {}

void SetBeforeRollOverForTesting(std::function<void()> action) { BeforeRollOver() = std::move(action); }

void SetWhileRollingOverForTesting(std::function<void()> action) { WhileRollingOver() = std::move(action); }
