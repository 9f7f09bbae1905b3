// The command runner: one line of output into a bounded text, the table
// mode, the refusal once the memory pool exists, and the tool survey with
// fake tools on PATH.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>

#include "dashboard/setup.hpp"
#include "dashboard_fixture.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;

// STRING after running ARGV with a text of LENSTR characters that held "keep".
std::string line_of(std::vector<const char*> argv, int lenstr = 64) {
  // The callee gets no argument count, so the list has to end in a null pointer, as for the exec
  // calls.
  argv.push_back(nullptr);
  // Eight characters at least, so that "keep" and its terminator fit even for a small lenstr; the
  // callee is still told the lenstr of the test, 6 in the bounded case.
  std::vector<char> text(size_t(std::max(lenstr, 8)), '\0');
  std::strcpy(text.data(), "keep");
  zyk__cmdExe(argv.data(), 0, nullptr, text.data(), lenstr);
  return text.data();
}

using Runner = DashboardTest;

TEST_F(Runner, TheFirstLineIntoABoundedText) {
  EXPECT_EQ(line_of({"printf", "abc"}), "abc");
  // The doubled backslash hands the program a backslash and an n, which printf itself turns into a
  // line break: two lines come out and the second is dropped, as is the break.
  EXPECT_EQ(line_of({"printf", "abc\\ndef\\n"}), "abc");
  EXPECT_EQ(line_of({"printf", "abcdefghij"}, 6), "abcd") << "lenstr - 2 characters are kept";
  EXPECT_EQ(line_of({"true"}), "keep") << "no output leaves the text";
  EXPECT_EQ(line_of({"no-such-program-zyk"}), "keep");
  EXPECT_EQ(line_of({"sh", "-c", "echo oops >&2"}), "oops") << "errors come through the same pipe";
  EXPECT_EQ(line_of({"printf", "%s", "$(touch x); `id`"}), "$(touch x); `id`") << "no shell between";
  // Only the three standard descriptors reach the program.
  EXPECT_EQ(line_of({"sh", "-c", "ls /proc/self/fd | wc -l"}), "4");  // 0, 1, 2 and ls's own
}

TEST_F(Runner, TheExitStatusOfTheProgram) {
  const char* fail[] = {"sh", "-c", "exit 3", nullptr};
  char text[8] = "";
  // The result is a raw wait status, not the exit code, hence the macros: exit 3 has to be
  // unpacked with WEXITSTATUS.
  const int status = zyk__cmdExe(fail, 0, nullptr, text, sizeof text);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const char* missing[] = {"no-such-program-zyk", nullptr};
  // A program that cannot be found also gives 0, the status of a successful run, so a caller
  // cannot tell the two apart by status alone.
  EXPECT_EQ(zyk__cmdExe(missing, 0, nullptr, text, sizeof text), 0);
}

TEST_F(Runner, TheTableModeWritesEveryLineAsARow) {
  FILE* f = std::tmpfile();
  const char* argv[] = {"printf", "Name  Size\\nzyk<1> 12\\n\\n x\\nlast", nullptr};
  // Table mode writes to the FILE and takes no text. The three option bits are tested together
  // here, not one by one.
  zyk__cmdExe(argv, 1 | 2 | 4, f, nullptr, 0);
  std::rewind(f);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  // The first line becomes headings and later ones data, with 12 set right as a number. Two blanks
  // part cells like one, an empty line gives one empty cell, a leading blank gives an empty first
  // cell, and the last line counts without a line break.
  EXPECT_EQ(text,
            "\n<TABLE class=border>\n<caption>printf Name  Size\\nzyk&lt;1&gt; 12\\n\\n x\\nlast</caption>\n"
            "<tr>\n   <th class=center>Name</th>\n   <th class=center>Size</th>\n</tr>\n"
            "<tr>\n   <td class=left>zyk&lt;1&gt;</td>\n   <td class=right>12</td>\n</tr>\n"
            "<tr>\n   <td class=left></td>\n</tr>\n"
            "<tr>\n   <td class=left></td>\n   <td class=left>x</td>\n</tr>\n"
            "<tr>\n   <td class=left>last</td>\n</tr>\n</TABLE>\n");
}

TEST_F(Runner, NothingRunsOnceTheMemoryPoolExists) {
  zykdat_[zyk::dat::MDSIZE] = 1000;
  // touch would create this file, so its absence at the end proves that no program ran, whatever
  // was printed.
  const fs::path marker = dir_ / "ran";
  const char* argv[] = {"touch", marker.c_str(), nullptr};
  char text[16] = "keep";
  const std::string out = printed([&] { zyk__cmdExe(argv, 0, nullptr, text, 16); });
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\nzyk__cmdExe: Called after memory was allocated.\n"
                "zyk__cmdExe(command=\"touch %s\", iopt=0, fd=(nil), &string=%p, lenstr=16)\n"
                "zyk__cmdExe: Command not executed.\n",
                marker.c_str(), static_cast<void*>(text));
  EXPECT_EQ(out, expected);
  EXPECT_STREQ(text, "keep");
  EXPECT_FALSE(fs::exists(marker));
  zykdat_[zyk::dat::MDSIZE] = 0;
}

TEST_F(Runner, TheToolSurveyWithFakeToolsOnThePath) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/which", bin / "which");
  // The fake answers nothing but the option -v, so a version text also proves which option the
  // survey passes.
  std::ofstream(bin / "ifx") << "#!/bin/sh\n[ \"$1\" = -v ] && echo 'ifx version 2025.1.0'\n";
  fs::permissions(bin / "ifx", fs::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer getenv returned.
  const std::string path = getenv("PATH");
  setenv("PATH", bin.c_str(), 1);
  zyk::survey_tools();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(zykrpt_.nvidiaSmiPath, "nvidia-smi not foud in PATH");
  EXPECT_EQ(zykrpt_.ifxPath, (bin / "ifx").string());
  EXPECT_EQ(zykrpt_.ifxVersion, "ifx version 2025.1.0");
  EXPECT_EQ(zykrpt_.icxPath, "icx not foud in PATH");
  EXPECT_EQ(zykrpt_.icxVersion, "");

  // Without even `which` every tool is missing.
  setenv("PATH", (dir_ / "none").c_str(), 1);
  // The second survey has to replace the ifx path found by the first; a result kept from before
  // would show here.
  zyk::survey_tools();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(zykrpt_.ifxPath, "ifx not foud in PATH");
}

}  // namespace
}  // namespace zyk_test
