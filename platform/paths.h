#pragma once
// Windows paths and module locations on Linux.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The root under which drive paths live: TUVAK_ROOT, default /var/lib/tuvak.
std::string WindowsRoot();

// Maps a Windows path to a Linux one: "C:\TuVak\Log\a.log" becomes
// "<root>/c/TuVak/Log/a.log"; backslashes become slashes in any path; a path
// without a drive letter is otherwise left as it is.
std::string MapWindowsPath(std::string_view windowsPath);

// The one folder the libraries write in at run time (their logs, the client
// error file): "C:\TuVak\LCVN.HospSide.Client\" mapped under the Windows
// root, where the call log's folder is too; never the component's own
// folder, which an installation may keep read-only. With a trailing slash;
// not created here.
std::string DataFolder();

// The full path of the shared library or program holding `address` (dladdr),
// or "" when unknown.
std::string ModulePath(const void* address);
// Its folder, with a trailing slash ("" when unknown).
std::string ModuleDir(const void* address);

// The folder of a path: all before its last "/" ("/" for a path at the
// root, "." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace platform
