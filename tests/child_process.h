#pragma once
// Runs a program as a child, without a shell, and collects what it prints.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test {

struct Outcome {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string stdout_text;
  std::string stderr_text;
};

inline std::string read_all(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// `unset` names environment variables the child starts without.
inline Outcome run(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& unset = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    for (const auto& name : unset) unsetenv(name.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome o;
  // Both pipes are small here; reading one after the other cannot stall.
  o.stdout_text = read_all(out[0]);
  o.stderr_text = read_all(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace test
