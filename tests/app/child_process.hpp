// What the tests that run the programs and the main job as child processes
// share: a scratch directory of their own, removed with its files, and the
// environment a child gets.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zyk_test {

struct Dir {
  std::filesystem::path path;
  Dir() {
    char tmpl[] = "/tmp/zykgrXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() { std::filesystem::remove_all(path); }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  // NAME may name a file in directories still to be made.
  void write(const std::string& name, const std::string& text, bool executable = false) const {
    std::filesystem::create_directories((path / name).parent_path());
    std::ofstream(path / name) << text;
    if (executable) std::filesystem::permissions(path / name, std::filesystem::perms::owner_all);
  }
  void link(const std::string& name, const std::filesystem::path& target) const {
    std::filesystem::create_directories((path / name).parent_path());
    std::filesystem::create_symlink(target, path / name);
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// This process's environment as NAME=value strings, with the changes of
// ENV: a value replaces the variable's, an empty one removes it.
inline std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
  }
  for (const auto& [k, v] : env)
    if (!v.empty()) vars.push_back(k + "=" + v);
  return vars;
}

// The array of pointers to STRINGS, ended by a null, that exec takes.
inline std::vector<char*> exec_array(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace zyk_test
