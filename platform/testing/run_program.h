#pragma once
// Test helper: runs a program (argv[0] a path) to its end.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/file_text.h"

extern char** environ;

namespace platform::testing {

// Whether the process runs (gone, a zombie waiting for its parent, or one
// dead on its way out, counts as ended).
inline bool ProcessRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
         text[close + 2] != 'X';
}

// The program's exit status; -1 when it could not be started or did not exit.
inline int RunProgram(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProgramOutput {
  int status = -1;  // as RunProgram
  std::string out, err;
};

// Runs the program with `input` on its standard input and catches what it
// writes to its standard output and error.
inline ProgramOutput RunProgramCaught(std::vector<std::string> argv, const std::string& input = "") {
  ProgramOutput result;
  char inPath[] = "/tmp/tuvak-run-in-XXXXXX", outPath[] = "/tmp/tuvak-run-out-XXXXXX",
       errPath[] = "/tmp/tuvak-run-err-XXXXXX";
  const int in = mkostemp(inPath, O_CLOEXEC), out = mkostemp(outPath, O_CLOEXEC), err = mkostemp(errPath, O_CLOEXEC);
  if (in >= 0 && out >= 0 && err >= 0 &&
      write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()) && lseek(in, 0, SEEK_SET) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  auto take = [](int fd, const char* path, std::string* text) {
    if (fd < 0) return;
    close(fd);
    if (text) *text = FileText(path);
    unlink(path);
  };
  take(in, inPath, nullptr);
  take(out, outPath, &result.out);
  take(err, errPath, &result.err);
  return result;
}

}  // namespace platform::testing
