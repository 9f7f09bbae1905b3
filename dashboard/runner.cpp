// The command runner: the only place where the library starts another
// program. It runs a fixed argument vector chosen by the library, never a
// shell and never text from outside, and reads its output with a bound.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/setup.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/text.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

extern char** environ;

namespace zyk {
namespace {

constexpr size_t kFieldLength = 133;  // longest table cell

std::string command_text(const char* const* argv) {
  std::string s;
  for (const char* const* a = argv; *a != nullptr; ++a) s += concat(a == argv ? "" : " ", *a);
  return s;
}

// A started child with its output (and errors) on the read end of a pipe.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child spawn(const char* const* argv) {
  Child c;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // nothing else is inherited
  const int rc = ::posix_spawnp(&c.pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    c.pid = -1;
    return c;
  }
  c.out = ::fdopen(fds[0], "r");
  if (c.out == nullptr) ::close(fds[0]);
  return c;
}

// Option 0: the first line, at most LENSTR - 1 characters; its line end, or
// the last character when it filled the buffer, becomes the NUL.
void read_line(FILE* in, char* string, int lenstr) {
  if (lenstr < 2) return;
  std::string line;
  for (int ch; int(line.size()) < lenstr - 1 && (ch = std::fgetc(in)) != EOF;) {
    line += char(ch);
    if (ch == '\n') break;
  }
  if (line.empty()) return;
  if (line.back() == '\n' || int(line.size()) == lenstr - 1) line.pop_back();
  std::memcpy(string, line.c_str(), line.size() + 1);
}

// ROW counts the output lines from 0: the header cells are the first line's.
void write_cell(FILE* fd, int iopt, int row, const std::string& field) {
  const std::string text = html_escape(field);
  if ((iopt & 4) && row == 0)
    std::fprintf(fd, "   <th class=center>%s</th>\n", text.c_str());
  else if (!field.empty() && field[0] >= '0' && field[0] <= '9')
    std::fprintf(fd, "   <td class=right>%s</td>\n", text.c_str());
  else
    std::fprintf(fd, "   <td class=left>%s</td>\n", text.c_str());
}

// Table mode: one row per output line, blank-separated fields as cells, read
// to the end of the output.
void write_table(FILE* in, FILE* fd, int iopt, const std::string& command) {
  const bool table = iopt & 1;
  if (table) {
    std::fprintf(fd, "\n<TABLE class=border>\n");
    if (iopt & 2) std::fprintf(fd, "<caption>%s</caption>\n", html_escape(command).c_str());
  }
  int row = 0;
  bool line_start = true, in_blanks = false;
  std::string field;
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (line_start && table) std::fprintf(fd, "<tr>\n");
    line_start = false;
    if (ch == ' ') {
      if (!in_blanks) write_cell(fd, iopt, row, field);
      field.clear();
      in_blanks = true;
    } else if (ch == '\n') {
      if (!in_blanks || !field.empty()) write_cell(fd, iopt, row, field);
      field.clear();
      in_blanks = false;
      if (table) std::fprintf(fd, "</tr>\n");
      ++row;
      line_start = true;
    } else {
      if (field.size() + 1 >= kFieldLength) {
        unit_printf(kUnitStdout, "zyk__cmdExe: Field length exceeds buffer length.\n");
        return;
      }
      field += char(ch);
      in_blanks = false;
    }
  }
  if (!line_start) {  // a last line without its line end
    if (!in_blanks || !field.empty()) write_cell(fd, iopt, row, field);
    if (table) std::fprintf(fd, "</tr>\n");
  }
  if (table) std::fprintf(fd, "</TABLE>\n");
}

// Runs ARGV and puts its first line into TEXT; empty when it printed nothing
// or could not be started.
std::string first_line(const char* const* argv) {
  char line[256] = "";
  const int status = zyk__cmdExe(argv, 0, nullptr, line, int(sizeof line));
  return status == 0 ? std::string(line) : std::string();
}

// The location of TOOL on PATH; empty when `which` finds none.
std::string locate(const char* tool) {
  const char* argv[] = {"which", tool, nullptr};
  return first_line(argv);
}

}  // namespace

void survey_tools() {
  Zykrpt& r = zykrpt_;
  r.nvidiaSmiPath = locate("nvidia-smi");
  if (r.nvidiaSmiPath.empty()) r.nvidiaSmiPath = "nvidia-smi not foud in PATH";
  struct Compiler {
    const char* name;
    std::string *path, *version;
  };
  for (const Compiler c : {Compiler{"ifx", &r.ifxPath, &r.ifxVersion}, Compiler{"icx", &r.icxPath, &r.icxVersion}}) {
    *c.path = locate(c.name);
    c.version->clear();
    if (c.path->empty()) {
      *c.path = std::string(c.name) + " not foud in PATH";
      continue;
    }
    const char* argv[] = {c.name, "-v", nullptr};
    char line[256] = "";
    zyk__cmdExe(argv, 0, nullptr, line, int(sizeof line));
    *c.version = line;
  }
}

}  // namespace zyk

using namespace zyk;

extern "C" int zyk__cmdExe(const char* const* argv, int iopt, FILE* fd, char* string, int lenstr) {
  const std::string command = command_text(argv);
  if (zykdat_[dat::MDSIZE] > 0) {
    unit_printf(kUnitStdout, "\nzyk__cmdExe: Called after memory was allocated.\n");
    unit_printf(kUnitStdout, "zyk__cmdExe(command=\"%s\", iopt=%d, fd=%p, &string=%p, lenstr=%d)\n",
                command.c_str(), iopt, static_cast<void*>(fd), static_cast<void*>(string), lenstr);
    return unit_printf(kUnitStdout, "zyk__cmdExe: Command not executed.\n");
  }
  Child c = spawn(argv);
  if (c.pid < 0) return 0;
  const void* pipe = c.out;
  if (c.out != nullptr) {
    if (iopt == 0)
      read_line(c.out, string, lenstr);
    else if (fd != nullptr)
      write_table(c.out, fd, iopt, command);
    std::fclose(c.out);  // a child still writing ends on a broken pipe
  }
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    unit_printf(kUnitStdout, "zyk__cmdExe: %d = pclose(%p)\n", -1, pipe);
    unit_printf(kUnitStdout, "zyk__cmdExe: System Error Condition = %d\n", err);
    return unit_printf(kUnitStdout, "zyk__cmdExe: %s\n", zyk__strerror(err));
  }
  return status;
}
