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
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "platform/codepage.h"
#include "platform/fd_write.h"
#include "platform/paths.h"
#include "platform/shared_folder.h"
#include "support/log_loss.h"

namespace {

constexpr char kFolderName[] = "Log";
constexpr char kFileName[] = "LCMedicareComLog.log";
// At this size the next line starts a new file; the file before becomes
// ".1", the one before that ".2", up to kBackups.
constexpr off_t kMaxFileSize = 10 * 1024 * 1024;
constexpr int kBackups = 13;

// The log's folder, opened once per configuration from the data folder
// (platform/shared_folder.h: never through a link, what is made there is
// the folder owner's), and its file kept open between lines. The lines are
// formatted by the log library's pattern layout, and written here.
class CallLogFile {
 public:
  void Configure() {
    std::lock_guard<std::mutex> lock(mu_);
    path_ = CallLogPath();
    file_ = platform::FileDescriptor();
    folder_ = platform::SharedFolder::Open(platform::DataFolder(), true).Folder(kFolderName, true);
    if (!layout_) {
      layout_ = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("[%d %-5p %t]%m%n"));
      log4cxx::helpers::Pool pool;
      layout_->activateOptions(pool);
    }
    configured_ = true;
    OpenFile();
  }

  // One line at `level`, UTF-8.
  void Write(const log4cxx::LevelPtr& level, const std::string& message) {
    auto event = std::make_shared<log4cxx::spi::LoggingEvent>(
        LOG4CXX_STR("root"), level, message, log4cxx::spi::LocationInfo::getLocationUnavailable());
    std::lock_guard<std::mutex> lock(mu_);
    if (!configured_) return;
    log4cxx::LogString line;
    log4cxx::helpers::Pool pool;
    layout_->format(line, event, pool);
    if (file_ && size_ >= kMaxFileSize) RollOver();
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
  void OpenFile() {
    size_ = 0;
    if (!folder_) {
      why_ = folder_.path() + ": " + std::strerror(folder_.error());
      support::ReportLogLoss(path_, why_);
      return;
    }
    platform::OpenedFile opened = folder_.Open(kFileName, O_WRONLY | O_APPEND | O_CREAT, platform::Owners::Any, 0666);
    struct stat st {};
    if (!opened.fd || ::fstat(opened.fd.get(), &st) != 0) {
      why_ = opened.foreign == platform::OpenedFile::Foreign::Linked ? "another name leads to the file too"
             : opened.notRegular                                      ? "not a plain file"
                                                                      : std::strerror(opened.error ? opened.error : errno);
      support::ReportLogLoss(path_, why_);
      return;
    }
    file_ = std::move(opened.fd);
    size_ = st.st_size;
  }

  // The oldest backup goes, each other moves one up, the file becomes the
  // first, and a new file starts; within the opened folder, so that a name
  // swapped for a link is moved itself, never followed.
  void RollOver() {
    file_ = platform::FileDescriptor();
    const std::string name = kFileName;
    folder_.Remove(name + "." + std::to_string(kBackups));
    for (int i = kBackups - 1; i >= 1; --i)
      folder_.Rename(name + "." + std::to_string(i), name + "." + std::to_string(i + 1));
    folder_.Rename(name, name + ".1");
    OpenFile();
  }

  std::mutex mu_;
  bool configured_ = false;
  std::string path_;
  platform::SharedFolder folder_;
  platform::FileDescriptor file_;
  off_t size_ = 0;
  std::string why_;
  log4cxx::LayoutPtr layout_;
};

CallLogFile& TheLog() {
  static CallLogFile* log = new CallLogFile;
  return *log;
}

// The library keeps its texts in UTF-8: a line decoded from 936 goes to it
// as UTF-8 directly.
void Write(const log4cxx::LevelPtr& level, const std::string& message) {
  TheLog().Write(level, platform::AnsiToUtf8(message));
}

}  // namespace

std::string CallLogPath() { return platform::DataFolder() + kFolderName + "/" + kFileName; }

void InitLog() {
  try {
    TheLog().Configure();
  } catch (const std::exception& e) {
    support::ReportLogLoss(CallLogPath(), e.what());
  }
}

namespace {

// One line at a level. A line that cannot be written is lost while the
// sale goes on; the loss is told once.
template <class F>
void WriteLine(F write) {
  try {
    write();
  } catch (const std::exception& e) {
    support::ReportLogLoss(CallLogPath(), e.what());
  } catch (...) {
    support::ReportLogLoss(CallLogPath(), "unknown failure");
  }
}

}  // namespace

void LogInfo(const std::string& message, const std::string& flag) {
  if (flag != "1") return;
  WriteLine([&] { Write(log4cxx::Level::getInfo(), message); });
}

void LogError(const std::string& message) {
  WriteLine([&] { Write(log4cxx::Level::getError(), message); });
}

void LogWarn(const std::string& message) {
  WriteLine([&] { Write(log4cxx::Level::getWarn(), message); });
}

void LogDebug(const std::string& message) {
  WriteLine([&] { Write(log4cxx::Level::getDebug(), message); });
}

void CloseLog() {}
