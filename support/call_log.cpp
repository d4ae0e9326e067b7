#include "support/call_log.h"

#include <log4cxx/helpers/properties.h>
#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>

#include <exception>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace {

log4cxx::LoggerPtr& RootHandle() {
  static log4cxx::LoggerPtr handle;
  return handle;
}

// The library's narrow interface decodes by the process locale (often "C",
// which turns Chinese into "?"); hand it wide text decoded from 936 instead.
std::wstring ToLogText(const std::string& message) { return platform::NarrowToWide(message); }

}  // namespace

std::string CallLogPath() {
  return platform::DataFolder() + "Log/LCMedicareComLog.log";
}

void InitLog() {
  try {
    const std::string file = CallLogPath();
    platform::MakeDirs(std::filesystem::path(file).parent_path().string());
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
  } catch (const std::exception& e) {
    try {
      log4cxx::Logger::getRootLogger()->warn(ToLogText(e.what()));
    } catch (...) {
    }
  }
  RootHandle() = log4cxx::Logger::getRootLogger();
}

void LogInfo(const std::string& message, const std::string& flag) {
  if (flag != "1") return;
  try {
    if (auto& log = RootHandle()) log->info(ToLogText(message));
  } catch (...) {
  }
}

void LogError(const std::string& message) {
  try {
    if (auto& log = RootHandle()) log->error(ToLogText(message));
  } catch (...) {
  }
}

void LogWarn(const std::string& message) {
  try {
    if (auto& log = RootHandle()) log->warn(ToLogText(message));
  } catch (...) {
  }
}

void LogDebug(const std::string& message) {
  try {
    if (auto& log = RootHandle()) log->debug(ToLogText(message));
  } catch (...) {
  }
}

void CloseLog() {}
