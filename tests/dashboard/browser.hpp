// A headless Chromium for the page tests: the binary on PATH, a page loaded
// over file:// with its DOM and console log, the size of a screenshot, and
// the local links of a loaded page.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dashboard/dashboard_fixture.hpp"

namespace zyk_test {

// The browser binary on PATH, empty when none is installed.
inline std::string browser() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    for (const char* name : {"chromium", "chromium-browser", "chromium-headless-shell"})
      if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0) return (fs::path(d) / name).string();
  return "";
}

// Runs BINARY headless on ARGS in the profile directory PROFILE (made fresh
// by the caller), under a time limit of 120 s, with standard output to OUT
// and standard error to ERR; its exit status, -1 when it could not run. The
// browser starts no GPU, no first-run dialogs and none of its own network
// traffic (background requests, component updates, sync); as root its
// sandbox cannot start, so there, and only there, it runs without it.
inline int run_browser(const std::string& binary, const fs::path& profile, const std::vector<std::string>& args,
                       const fs::path& out, const fs::path& err) {
  std::vector<std::string> argv = {"timeout",
                                   "120",
                                   binary,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.string()};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> p;
  for (std::string& a : argv) p.push_back(a.data());
  p.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "timeout", &fa, nullptr, p.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Load {
  int status;
  std::string dom, log;
};

inline Load load(const std::string& binary, const fs::path& profile, const fs::path& page) {
  const fs::path out = profile / "dom.txt", err = profile / "log.txt";
  const int status = run_browser(binary, profile, {"--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + page.string()},
                                 out, err);
  return {status, read_file(out), read_file(err)};
}

// The size of the PNG screenshot of PAGE. A picture of one colour compresses
// to a small fraction of one with text on it, so sizes tell them apart.
inline uintmax_t screenshot_size(const std::string& binary, const fs::path& profile, const fs::path& page) {
  const fs::path shot = profile / "shot.png";
  fs::remove(shot);
  const int status = run_browser(binary, profile,
                                 {"--hide-scrollbars", "--window-size=1024,768", "--screenshot=" + shot.string(),
                                  "file://" + page.string()},
                                 "/dev/null", "/dev/null");
  if (status != 0 || !fs::exists(shot)) return 0;
  return fs::file_size(shot);
}

// The size of the screenshot of a blank white page in PROFILE.
inline uintmax_t one_colour_size(const std::string& binary, const fs::path& profile) {
  const fs::path blank = profile / "blank.html";
  std::ofstream(blank) << "<!DOCTYPE html>\n<html><body style=\"background:#fff\"></body></html>\n";
  return screenshot_size(binary, profile, blank);
}

// The local targets that the links and sources of DOM name (web, mail and
// script addresses left out), without a fragment or a leading "./"; a
// file: address (the manual's pages) as its absolute path.
inline std::vector<std::string> local_links(const std::string& dom) {
  static const std::regex link("(?:href|src)=\"([^\"]+)\"");
  std::vector<std::string> v;
  for (std::sregex_iterator i(dom.begin(), dom.end(), link), end; i != end; ++i) {
    std::string target = (*i)[1];
    if (target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:") ||
        target.starts_with("javascript:"))
      continue;
    if (target.starts_with("file://")) target.erase(0, 7);
    target = target.substr(0, target.find('#'));
    if (target.starts_with("./")) target.erase(0, 2);
    if (!target.empty()) v.push_back(target);
  }
  return v;
}

}  // namespace zyk_test
