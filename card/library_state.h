#pragma once
// The card library's process-wide objects: made when the library loads,
// released when it unloads. All card state lives here; callers serialise
// their calls into the library.
#include "card/card_terminal.h"
#include "card/log_file.h"
#include "card/service_config.h"

namespace chip {

// Registry key that the reader service's installer writes (the service is
// installed, running or not, while the key exists).
extern const char kReaderServiceKey[];

// In load order: the terminal, the deletion of old logs, the log, the service
// settings, then the reader-service flag. Safe to call again.
void LoadCardLibrary();
// Closes an open reader and drops the objects. When the library's static
// objects go (unload or the process's end) they are dropped without a call
// into the reader's kit: an open reader is left as it is.
void UnloadCardLibrary();

CardTerminal& Terminal();
LogFile& OnlineLog();
// The settings read at load (empty texts when the registry could not be read).
const ServiceConfig& LoadedServiceConfig();
bool ReaderServicePresent();

// Whether the local reader service is installed.
bool DetectReaderService();

}  // namespace chip
