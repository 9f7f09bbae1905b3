// The test interpreter as a user runs it: zyktest sub or sub2 with a script
// on standard input in a directory of its own (fort.49 the parameter cards,
// fort.2 a profile), what it printed and its exit status. ZYKTEST is the
// path of the program, defined by the test's build; a test may run another
// program of the same arguments (program_).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zyktest_run {

namespace fs = std::filesystem;

struct Output {
  std::string out, err;
  int status = -1;
  // The lines of standard output that begin with TEXT (prompts removed).
  std::vector<std::string> lines(const std::string& text) const {
    std::vector<std::string> v;
    std::istringstream s(out);
    for (std::string l; std::getline(s, l);) {
      for (size_t at; (at = l.find(" ZYK>")) != std::string::npos;) l.erase(at, 5);
      if (l.rfind(text, 0) == 0) v.push_back(l);
    }
    return v;
  }
  // The values of the lines that begin with TEXT.
  std::vector<double> values(const std::string& text) const {
    std::vector<double> v;
    for (const std::string& l : lines(text)) v.push_back(std::stod(l.substr(text.size())));
    return v;
  }
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  }
};

inline const std::string kSolution = " MAXIMUM SOLUTION ERROR=", kOverall = " MAXIMUM OVERALL  ERROR=";

class Interpreter : public testing::Test {
 protected:
  Interpreter() {
    char tmpl[] = "/tmp/zyksubXXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directory(dir_ / "disk");
  }
  ~Interpreter() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  Output run(const std::string& script, const std::string& form = "sub") {
    write("script.txt", script);
    const std::string cmd = "cd " + dir_.string() + " && ZYKDISK=" + (dir_ / "disk").string() + " " +
                            program_ + " " + form + " < script.txt 2>stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    Output r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(dir_ / "stderr.txt");
    std::stringstream err;
    err << e.rdbuf();
    r.err = err.str();
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
    return r;
  }

  // A run whose every test passed: NTESTS error lines of each kind below
  // 1e-9, no failure lines, status 0.
  void expect_passed(const Output& r, size_t ntests, size_t npasses = 0) {
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<double> sol = r.values(kSolution), all = r.values(kOverall);
    EXPECT_EQ(sol.size(), npasses == 0 ? ntests : npasses);
    EXPECT_EQ(all.size(), ntests);
    for (double v : sol) EXPECT_LT(v, 1e-9);
    for (double v : all) EXPECT_LT(v, 1e-9);
    EXPECT_EQ(r.err.find(" MAXIMUM ERROR="), std::string::npos);
    EXPECT_EQ(r.count("NOT ALL"), 0u);
    EXPECT_EQ(r.err.find("NOT ALL"), std::string::npos);
    EXPECT_EQ(r.count(" PROFILE FROM ZYKPF DOES NOT MATCH"), 0u);
    // The temporary copies are gone.
    for (const auto& f : fs::directory_iterator(dir_ / "disk"))
      EXPECT_EQ(f.path().filename().string().find("_COPY"), std::string::npos) << f.path();
  }

  fs::path dir_;
  std::string program_ = ZYKTEST;  // the program run, zyktest unless a test says otherwise
};

}  // namespace zyktest_run
