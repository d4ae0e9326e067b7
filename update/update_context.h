#pragma once
// The state of one update call and the calls it makes to the update service
// (TuvakAU::FileServer). Texts at this boundary are narrow (code page 936)
// and travel as wide strings.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TuvakAU.h"
#include "platform/regular_file.h"
#include "update/placed_files.h"
#include "update/registry_changes.h"
#include "update/update_journal.h"
#include "update/update_texts.h"

namespace update {

// What differs between the core update and the interconnection update.
struct UpdateKind {
  bool interconnection;  // the "HT" operations
  const texts::KindTexts& texts;
  bool honoursNoAutoUpdate;
  bool usesInstallDir;  // else the install root is the empty text
};
extern const UpdateKind kCoreUpdate;
extern const UpdateKind kInterconnectionUpdate;

// The folder below the install root that programs to be started are
// downloaded into.
inline constexpr char kUpgradeFolder[] = "Upgrade";

// The service is asked for at most this many bytes of a file at a time.
inline constexpr int kChunkSize = 102400;

struct UpdateContext {
  const UpdateKind& kind;
  TuvakAU::FileServerPrx proxy;
  std::string clientVersion;
  std::string newVersion;
  std::string versionDir;  // where components are downloaded
  std::string upgradeDir;  // where programs to be started are downloaded
  std::string systemDir;   // where "movetosystem" files go
  std::string trustedKey;  // PEM public key of the release signatures
  PlacedFiles placed;      // what this run placed
  std::string installRoot;   // the root below which files are placed (simplified)
  RegistryChanges registry;  // what this run changed in the registry
  // Where what the run changes is written down before it is changed; none
  // until the run begins to change the installation.
  std::unique_ptr<UpdateJournal> journal{};
  int installLock = -1;  // the open install root that carries the run's lock (install_lock.h)
  // The checked file list as the service gave it (UTF-8) and its signature:
  // the version's folder keeps them, for the check of its files.
  std::string signedList{};
  std::vector<unsigned char> listSignature{};
  // Each file this run fetched, checked and placed, open for reading, by
  // the path it was placed at: what the run starts and loads is that file.
  std::map<std::string, platform::FileDescriptor> checkedFiles{};
};

// checkUpdate (checkHTUpdate): needUpdate as the result; the context's
// newVersion and the file list are filled, and, when asked for, the list's
// text in UTF-8 (the text its signature is made over).
int CallCheckUpdate(UpdateContext& context, const std::string& clientVersion, std::string& fileList,
                    std::string* fileListUtf8 = nullptr);
// getFileInfo (getHTFileInfo): the file's MD5 text and size.
void CallGetFileInfo(UpdateContext& context, const std::string& remotePath, std::string& md5, int& size);
// getFileCompressed (getHTFileCompressed): up to kChunkSize bytes from `pos`.
Ice::ByteSeq CallGetFileCompressed(UpdateContext& context, const std::string& remotePath, int pos);
// A refused connection fails with the call's first text and Ice's what()
// text, any other Ice failure with its second; a result other than 0 raises
// a ServiceRefusal with the service's error text.

}  // namespace update
