// A headless Chromium for the page tests: the binary on PATH, a page loaded
// over file:// with its DOM and console log, and the size of a screenshot.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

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

struct Load {
  int status;
  std::string dom, log;
};

inline Load load(const std::string& binary, const fs::path& profile, const fs::path& page) {
  const fs::path out = profile / "dom.txt", err = profile / "log.txt";
  const std::string command = "timeout 120 '" + binary + "' --headless --no-sandbox --disable-gpu " +
                              "--no-first-run --enable-logging=stderr --v=0 '--user-data-dir=" +
                              profile.string() + "' --dump-dom 'file://" + page.string() + "' > '" +
                              out.string() + "' 2> '" + err.string() + "' < /dev/null";
  const int status = std::system(command.c_str());
  return {status, read_file(out), read_file(err)};
}

// The size of the PNG screenshot of PAGE. A picture of one colour compresses
// to a small fraction of one with text on it, so sizes tell them apart.
inline uintmax_t screenshot_size(const std::string& binary, const fs::path& profile, const fs::path& page) {
  const fs::path shot = profile / "shot.png";
  fs::remove(shot);
  const std::string command = "timeout 120 '" + binary + "' --headless --no-sandbox --disable-gpu " +
                              "--no-first-run --hide-scrollbars --window-size=1024,768 '--user-data-dir=" +
                              profile.string() + "' '--screenshot=" + shot.string() + "' 'file://" +
                              page.string() + "' > /dev/null 2>&1 < /dev/null";
  if (std::system(command.c_str()) != 0 || !fs::exists(shot)) return 0;
  return fs::file_size(shot);
}

// The size of the screenshot of a blank white page in PROFILE.
inline uintmax_t one_colour_size(const std::string& binary, const fs::path& profile) {
  const fs::path blank = profile / "blank.html";
  std::ofstream(blank) << "<!DOCTYPE html>\n<html><body style=\"background:#fff\"></body></html>\n";
  return screenshot_size(binary, profile, blank);
}

}  // namespace zyk_test
