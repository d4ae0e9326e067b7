#include "card/library_state.h"

#include <memory>

#include "platform/registry.h"

namespace chip {

const char kReaderServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\TuVak.ReaderService";

namespace {
struct State {
  // Destroyed with the library's static objects, at the process's end or at
  // the library's unload: by then the reader kit, or what stands behind it,
  // may be gone already (its own static objects go first when it was loaded
  // after this library). An open reader is left to the process's end rather
  // than closed through a kit that may no longer be there.
  ~State() {
    if (terminal) terminal->AbandonReader();
  }
  std::unique_ptr<CardTerminal> terminal;
  std::unique_ptr<LogFile> log;
  std::unique_ptr<ServiceConfig> config;
  bool readerServicePresent = false;
};

State& Global() {
  static State state;
  return state;
}

const ServiceConfig& EmptyConfig() {
  static const ServiceConfig empty(nullptr);
  return empty;
}
}  // namespace

bool DetectReaderService() {
  try {
    return platform::registry::KeyExists(platform::registry::Hive::LocalMachine,
                                         kReaderServiceKey);
  } catch (...) {
    return false;
  }
}

void LoadCardLibrary() {
  State& s = Global();
  if (s.terminal) return;
  s.terminal = std::make_unique<CardTerminal>();
  DeleteOldCardLogs();
  s.log = std::make_unique<LogFile>();
  try {
    s.config = std::make_unique<ServiceConfig>();
  } catch (...) {
    // A library cannot refuse to load here; the settings stay empty.
    s.config.reset();
  }
  s.readerServicePresent = DetectReaderService();
  s.terminal->readerServicePresent = s.readerServicePresent;
}

void UnloadCardLibrary() {
  State& s = Global();
  s.terminal.reset();
  s.log.reset();
  s.config.reset();
  s.readerServicePresent = false;
}

CardTerminal& Terminal() {
  LoadCardLibrary();
  return *Global().terminal;
}

LogFile& OnlineLog() {
  LoadCardLibrary();
  return *Global().log;
}

const ServiceConfig& LoadedServiceConfig() {
  LoadCardLibrary();
  return Global().config ? *Global().config : EmptyConfig();
}

bool ReaderServicePresent() {
  LoadCardLibrary();
  return Global().readerServicePresent;
}

}  // namespace chip
