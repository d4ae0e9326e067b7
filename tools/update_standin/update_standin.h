#pragma once
// A stand-in for the update service (TuvakAU::FileServer) serving one
// release folder on 127.0.0.1, as the service's Ice 3.3 run time does:
// encoding 1.0 only, no heartbeats, every request recorded.
//
// The release folder holds "filelist.xml" (sent as the file list) and the
// release's files under their list names, each with its detached signature
// "<name>.sig" (tools/sign-release). A remote path is the version name, "/"
// and the name. Every file of the folder is served so, the list's own
// signature "filelist.xml.sig" among them: the contract has no other way to
// carry it.
//
// checkUpdate answers needUpdate 1 when the client's version differs from
// the release's version, else 0; the version name and the file list either
// way. getFileInfo gives the MD5 in upper case and the size; a path outside
// the release, or a file it does not hold, is answered with result 1 and
// "文件不存在:" and the path. getFileCompressed gives the bytes from pos, at
// most num of them. The "HT" twins answer the same from the same release.
//
// Scenario rules (shared scenario, see standin_support.h), besides refuse,
// delay and drop:
//   checkUpdate answer version=NAME      names another version (paths keep
//                                        the release's own)
//   getFileCompressed answer corrupt=N   the first N downloads of a file
//                                        (not a signature) come with their
//                                        first byte changed
//   getFileCompressed answer truncate=N  files (not signatures) end after N
//                                        bytes, though getFileInfo gives
//                                        their whole size
#include <Ice/Ice.h>

#include <atomic>
#include <string>

#include "standin_support.h"

namespace standins {

inline constexpr const char* kFileServer = "FileServer";

class UpdateStandin {
 public:
  // Port 0 takes a free port. Throws Ice exceptions when it cannot be bound.
  UpdateStandin(int port, std::string releaseDir, std::string version);
  ~UpdateStandin();
  UpdateStandin(const UpdateStandin&) = delete;
  UpdateStandin& operator=(const UpdateStandin&) = delete;

  int port() const { return port_; }
  // "FileServer:tcp -h 127.0.0.1 -p <port>" plus extra endpoint options.
  std::string ProxyText(const std::string& options = "") const;
  Scenario& scenario() { return scenario_; }
  Recorder& recorder() { return recorder_; }
  void Stop();
  void WaitForShutdown();
  Ice::CommunicatorPtr communicator() const { return communicator_; }

 private:
  Scenario scenario_;
  Recorder recorder_;
  Ice::CommunicatorPtr communicator_;
  int port_ = -1;
};

}  // namespace standins
