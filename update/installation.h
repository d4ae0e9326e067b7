#pragma once
// The file list of an update and its installation: every accepted entry is
// downloaded under a temporary name, checked against the service's MD5 and
// the release signature, and renamed into place; then the listed components
// are registered and the listed programs started.
//
// The file list is an XML document; every element named "file" (at any
// depth) is an entry with the attributes "name" (a relative path, "/" or "\"
// separators) and "operate": "runprogram" (downloaded into the upgrade
// directory and started), "movetosystem" (moved into the system directory),
// "register" (registered as a COM component), anything else (stays).
#include <string>

#include "update/update_context.h"

namespace update {

// Downloads, verifies and places every accepted entry (stage 03).
void DownloadAllFiles(UpdateContext& context, const std::string& fileList);
// Registers the "register" entries and starts the "runprogram" ones, in list
// order (stage 06).
void ProcessAllFiles(UpdateContext& context, const std::string& fileList);

// One file: fetched (fetched once more after a digest mismatch), its
// signature checked, then renamed to `localPath` (stage 04). Nothing is left
// at `localPath` or beside it when it fails.
void DownloadAndVerify(UpdateContext& context, int size, const std::string& localPath,
                       const std::string& remotePath, const std::string& md5, const std::string& operate);

// Loads the library, calls its DllRegisterServer (stage 07).
void RegisterComponent(const std::string& path);
// Starts the program without waiting for it (stage 08).
void RunProgram(const std::string& path);

}  // namespace update
