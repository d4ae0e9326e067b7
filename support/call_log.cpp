#include "support/call_log.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/onlyonceerrorhandler.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>

#include <unistd.h>

#include <exception>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/shared_folder.h"
#include "support/log_loss.h"

namespace {

log4cxx::LoggerPtr& RootHandle() {
  static log4cxx::LoggerPtr handle;
  return handle;
}

// The library's narrow interface decodes by the process locale (often "C",
// which turns Chinese into "?"); hand it wide text decoded from 936 instead.
std::wstring ToLogText(const std::string& message) { return platform::NarrowToWide(message); }

// The library keeps its texts in UTF-8: a line decoded from 936 goes to it
// as UTF-8 directly, without its own pass over a wide copy per character.
void Write(log4cxx::Logger& log, const log4cxx::LevelPtr& level, const std::string& message) {
  if (!log.isEnabledFor(level)) return;
  log.forcedLogLS(level, platform::AnsiToUtf8(message),
                  log4cxx::spi::LocationInfo::getLocationUnavailable());
}

// The appender's errors (a full disk, a read-only folder) would otherwise
// go to the host process's stderr, if anywhere: lost lines are told to the
// system log, once.
class LossReporter : public log4cxx::helpers::OnlyOnceErrorHandler {
 public:
  explicit LossReporter(std::string path) : path_(std::move(path)) {}
  void error(const log4cxx::LogString& message, const std::exception& e, int) const override {
    Report(message);
  }
  void error(const log4cxx::LogString& message, const std::exception& e, int,
             const log4cxx::spi::LoggingEventPtr&) const override {
    Report(message);
  }
  void error(const log4cxx::LogString& message) const override { Report(message); }

 private:
  void Report(const log4cxx::LogString& message) const {
    std::string text;
    log4cxx::helpers::Transcoder::encodeUTF8(message, text);
    support::ReportLogLoss(path_, text);
  }
  std::string path_;
};

}  // namespace

std::string CallLogPath() {
  return platform::DataFolder() + "Log/LCMedicareComLog.log";
}

namespace {

// A process run as root (an administrator trying the counter) gives the
// log's file to the data folder's owner, who goes on writing it: the file
// the library starts at the configuration, and the new one after each
// roll-over, which it starts in the middle of a line's write. Only root
// asks, after each line.
void GiveLogToFolderOwner() {
  if (::geteuid() == 0) platform::GiveToFolderOwner(CallLogPath());
}

}  // namespace

void InitLog() {
  try {
    const std::string file = CallLogPath();
    platform::MakeSharedFolders(std::filesystem::path(file).parent_path().string());
    log4cxx::helpers::Properties props;
    props.setProperty(LOG4CXX_STR("log4j.rootLogger"), LOG4CXX_STR("DEBUG,fa"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa"), LOG4CXX_STR("org.apache.log4j.RollingFileAppender"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.MaxFileSize"), LOG4CXX_STR("10MB"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.MaxBackupIndex"), LOG4CXX_STR("13"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.File"), file);
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.Append"), LOG4CXX_STR("true"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.layout"), LOG4CXX_STR("org.apache.log4j.PatternLayout"));
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.layout.ConversionPattern"), LOG4CXX_STR("[%d %-5p %t]%m%n"));
    // Without an explicit encoding the appender encodes by the process locale.
    props.setProperty(LOG4CXX_STR("log4j.appender.fa.Encoding"), LOG4CXX_STR("UTF-8"));
    log4cxx::PropertyConfigurator::configure(props);
    if (auto appender = std::dynamic_pointer_cast<log4cxx::AppenderSkeleton>(
            log4cxx::Logger::getRootLogger()->getAppender(LOG4CXX_STR("fa"))))
      appender->setErrorHandler(std::make_shared<LossReporter>(file));
    GiveLogToFolderOwner();
  } catch (const std::exception& e) {
    try {
      log4cxx::Logger::getRootLogger()->warn(ToLogText(e.what()));
    } catch (...) {
    }
  }
  RootHandle() = log4cxx::Logger::getRootLogger();
}

namespace {

// One line at a level. A line the appender cannot write ends in an exception
// here; the sale goes on, the loss is told once.
template <class F>
void WriteLine(F write) {
  try {
    if (auto& log = RootHandle()) write(*log);
    GiveLogToFolderOwner();
  } catch (const std::exception& e) {
    support::ReportLogLoss(CallLogPath(), e.what());
  } catch (...) {
    support::ReportLogLoss(CallLogPath(), "unknown failure");
  }
}

}  // namespace

void LogInfo(const std::string& message, const std::string& flag) {
  if (flag != "1") return;
  WriteLine([&](log4cxx::Logger& log) { Write(log, log4cxx::Level::getInfo(), message); });
}

void LogError(const std::string& message) {
  WriteLine([&](log4cxx::Logger& log) { Write(log, log4cxx::Level::getError(), message); });
}

void LogWarn(const std::string& message) {
  WriteLine([&](log4cxx::Logger& log) { Write(log, log4cxx::Level::getWarn(), message); });
}

void LogDebug(const std::string& message) {
  WriteLine([&](log4cxx::Logger& log) { Write(log, log4cxx::Level::getDebug(), message); });
}

void CloseLog() {}
