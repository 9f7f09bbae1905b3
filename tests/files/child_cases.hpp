// Cases run in child processes from outside, as a calling program meets
// the library: a child starts the library, makes what its cases need and
// runs them in order, reporting each on a pipe; the parent gives every case
// a time limit, kills a child that stops reporting, and goes on in a new
// child from the case after one that ended its child (a signal, a
// sanitizer's report, an exit or a hang).
//
// The child's lines: "S" once it is ready (or "S what failed"), "T count",
// then "B k what" before case k and "E k verdict" after it, the verdict
// "refused N" (a numbered error), "right", or what was wrong.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zykdef.hpp"
#include "zykdefc.h"

namespace zyk::childcases {

// The longest time a case may take, sanitizers included.
inline constexpr int kCaseSeconds = 60;

// The library started as a calling program starts it, its files in DIR,
// errors returned, nothing printed.
inline void start_library(const std::string& dir) {
  setenv("ZYKDISK", dir.c_str(), 1);
  int64_t table[15] = {};
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t iopt = 0;
  zyk__zykini_(&iopt, &libflg);
  int64_t maxmd = int64_t(1) << 21, maxcpu = 3, ierror = 1;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  zykist_("IERROR", &ierror, 6);
  for (int p : {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV}) ipar(p) = 0;
  ipar(P::NERROR) = 0;
  ipar(P::MDATAU) = 0;
}

// The library's own prints of a child go to DIR/log.
inline void print_to_log(const std::string& dir) {
  const std::string log = dir + "/log";
  if (std::freopen(log.c_str(), "a", stdout) == nullptr) _exit(4);
  dup2(fileno(stdout), 2);
}

inline void say(int fd, const std::string& line) {
  const std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) < 0) _exit(3);
}

// What the children of one table reported.
struct Tally {
  std::vector<std::string> failures;
  size_t refused = 0, right = 0;
};

// Runs in children under ROOT the cases that CHILD_BODY(dir, from, fd)
// runs from case FROM on, reporting on FD as above: a new child after one
// that ended inside a case, each case under the time limit.
inline Tally run_children(const std::filesystem::path& root,
                          const std::function<void(const std::string&, size_t, int)>& child_body) {
  std::filesystem::remove_all(root);
  Tally t;
  size_t from = 0, total = SIZE_MAX;
  for (int run = 0; from < total; ++run) {
    const std::filesystem::path dir = root / ("child" + std::to_string(run));
    std::filesystem::create_directories(dir);
    int fds[2];
    if (pipe(fds) != 0) {
      t.failures.push_back("no pipe");
      break;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      child_body(dir.string(), from, fds[1]);
      _exit(0);
    }
    close(fds[1]);
    std::string pending, current = "the start of the files";
    size_t at = from;
    bool in_case = false, hung = false, setup_failed = false;
    for (;;) {
      pollfd watch{fds[0], POLLIN, 0};
      if (::poll(&watch, 1, kCaseSeconds * 1000) == 0) {
        hung = true;
        kill(pid, SIGKILL);
        break;
      }
      char buf[4096];
      const ssize_t got = read(fds[0], buf, sizeof buf);
      if (got <= 0) break;
      pending.append(buf, size_t(got));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        std::istringstream in(line);
        char tag = 0;
        in >> tag;
        if (tag == 'S' && line.size() > 2) {
          t.failures.push_back("making the files: " + line.substr(2));
          setup_failed = true;
        } else if (tag == 'T') {
          in >> total;
        } else if (tag == 'B') {
          in >> at;
          std::getline(in >> std::ws, current);
          in_case = true;
        } else if (tag == 'E') {
          size_t k = 0;
          in >> k;
          std::string verdict;
          std::getline(in >> std::ws, verdict);
          in_case = false;
          if (verdict.rfind("refused ", 0) == 0)
            ++t.refused;
          else if (verdict == "right")
            ++t.right;
          else
            t.failures.push_back(current + ": " + verdict);
          from = k + 1;
        }
      }
    }
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (setup_failed) break;
    const bool clean_end = !hung && WIFEXITED(ws) && WEXITSTATUS(ws) == 0 && !in_case;
    if (clean_end && from >= total) break;
    if (clean_end) continue;  // a child that runs one case at a time
    const std::string how = hung              ? "no end after " + std::to_string(kCaseSeconds) + " s"
                            : WIFSIGNALED(ws) ? "ended by signal " + std::to_string(WTERMSIG(ws))
                                              : "ended with status " + std::to_string(WEXITSTATUS(ws));
    std::ifstream log(dir / "log");
    std::vector<std::string> last;
    for (std::string line; std::getline(log, line);) {
      last.push_back(line);
      if (last.size() > 12) last.erase(last.begin());
    }
    std::string tail;
    for (const auto& l : last) tail += "\n    " + l;
    t.failures.push_back(current + ": " + how + tail);
    if (total == SIZE_MAX) break;
    if (in_case) from = at + 1;
  }
  std::filesystem::remove_all(root);
  return t;
}

inline std::filesystem::path root_for(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("zyk_corruption_" + std::to_string(getpid()) + "_" + name);
}

}  // namespace zyk::childcases
