// Running outside tools from the store tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace storetest {

struct CommandResult {
  int status;  // exit status; -1 when the command did not start or did not exit normally
  std::string out;
};

// Runs a shell command and collects its standard output.
inline CommandResult runCommand(const std::string& command) {
  CommandResult r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string commandOutput(const std::string& command) { return runCommand(command).out; }

}  // namespace storetest
