// The program takes nothing from its command line: whatever the arguments,
// a start without a display ends the same way, with the one-line report.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string stderr_text;
  std::string stdout_text;
};

// Reads until every write end of the pipe is closed, then closes `fd` itself; a read error also
// ends the loop.
std::string read_all(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Forks the program with both output streams on pipes and the two display variables removed, then
// collects its output before reaping it.
Outcome run_without_display(const std::vector<std::string>& args) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(TELVA_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TELVA_PROGRAM, argv.data());
    // Reached when execv fails; _exit skips the test process's own exit handlers in the child.
    _exit(127);
  }
  // The parent's write ends must go first, or read_all would wait for an end of stream that cannot
  // come.
  close(out[1]);
  close(err[1]);
  Outcome o;
  // stderr is drained after stdout has ended, so the child's stderr output has to fit in the
  // pipe's buffer.
  o.stdout_text = read_all(out[0]);
  o.stderr_text = read_all(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(Startup, NoDisplayIsReportedOnOneLine) {
  const Outcome o = run_without_display({});
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.stderr_text, "TELVA не запустился: cannot open display\n");
  EXPECT_EQ(o.stdout_text, "");
}

TEST(Startup, ArgumentsChangeNothing) {
  // The run without arguments is the yardstick for each case below.
  const Outcome plain = run_without_display({});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"--display=:0"}, {"--gtk-debug=all"},
           {"https://example.com/"}, {"-h", "--", "x y"}, {""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome o = run_without_display(args);
    EXPECT_EQ(o.status, plain.status);
    EXPECT_EQ(o.stderr_text, plain.stderr_text);
    EXPECT_EQ(o.stdout_text, plain.stdout_text);
  }
}

}  // namespace
