#pragma once
// The settings of one update call, read from registry section "Pharmecy"
// (HKLM "SoftWare\Tuvak\Pharmecy"). A missing or empty value, or one of
// another type than REG_SZ, reads as the empty text: the update client has
// no defaults of its own.
#include <optional>
#include <string>
#include <vector>

namespace update {

struct UpdateConfig {
  std::string fileServerProxy;     // FileServer.Proxy: the update service's proxy
  std::string iceWarnConnections;  // Ice.Warn.Connections
  std::string iceDefaultHost;      // Ice.Default.Host: the service's host when the proxy names none
  std::string noAutoUpdate;        // NoAutoUpdate: exactly "1" refuses ClientAutoUpdate
  std::string installDir;          // InstallDir: the root of the core update's downloads (absolute)
  // UpdateSystemDir: where "movetosystem" files go (absolute; the update
  // must be able to rename into it, so on the install root's file system).
  std::string systemDir;
  // UpdateTrustedKey: the PEM public key (ECDSA P-256) that every
  // downloaded file's detached signature must verify with.
  std::string trustedKey;

  static UpdateConfig Read();
};

// The installed version as the component and the settings library read it:
// REG_SZ value "SystemVar" of section "Pharmecy" below the configuration
// root. Nothing when it is missing or of another type.
std::optional<std::string> ReadInstalledVersion();
// The keys that hold the installed version: the configuration root's
// section and, where that differs, "SOFTWARE\Tuvak\Pharmecy", the key a
// release's install step writes.
std::vector<std::string> InstalledVersionKeys();
inline constexpr char kInstalledVersionValue[] = "SystemVar";
// Whether value `name` of HKEY_LOCAL_MACHINE key `key` is the installed
// version in one of InstalledVersionKeys(): the only value an update
// changes there.
bool IsInstalledVersionValue(const std::string& key, const std::string& name);

}  // namespace update
