// Runs a piece of code in a forked child with its standard input, output and
// error redirected to files, and returns how the child ended with everything
// it wrote: a fatal exit ends the process, so it is tested this way.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace zyk::test {

// The status a child reports when the code returned instead of ending it.
inline constexpr int kReturned = 77;

struct ChildResult {
  bool exited = false;  // ended by exit, not by a signal
  int status = -1;      // the exit status
  std::string out, err;
};

inline std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

inline ChildResult run_in_child(const std::function<void()>& body, const std::string& input = "") {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);  // NUL bytes included
  std::fflush(in);
  std::rewind(in);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::clearerr(stdin);
    body();
    std::fflush(nullptr);
    _exit(kReturned);
  }
  ChildResult r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.exited = WIFEXITED(ws);
  r.status = r.exited ? WEXITSTATUS(ws) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// Lines joined with a line end after each.
inline std::string lines(std::initializer_list<std::string> ls) {
  std::string s;
  for (const auto& l : ls) s += l + "\n";
  return s;
}

}  // namespace zyk::test
