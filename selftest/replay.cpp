// zyk__wrtest_: the replay file ZYK_TESTnn.DAT, parameter cards that set the
// current test up again when the dialogue reads them back with FILE.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "selftest/dialogue.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::selftest {
namespace {

constexpr int kMaxNumber = 99;
constexpr int kFileNameShown = 13;  // characters of the input file name in the comment

// The name counter of the run: every name tried takes a new number.
int name_counter = 0;

// Parameters whose values describe the run rather than set it: written as
// comments.
constexpr std::string_view kIntComments[] = {
    "MDUSED", "MAXSMP", "NUMNOD", "LUINPT", "LUPR",   "LUDBUG", "NUMSCG", "NPIVOT",
    "INVDIA", "NUMDLK", "NUMIOS", "INCIOS", "MAXTID", "MAXSID", "NCHARQ", "MAXQIO",
    "LUERR",  "NERROR", "IOSTAT", "INIZYK", "FREEDU", "FREEDS", "MAXEVT"};
constexpr std::string_view kRealComments[] = {"CONINV", "ATERMS", "AZEROS", "FZEROS",
                                              "FREEDU", "FREEDS", "SAVOPS"};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return s;
}

// An integer right-justified in 12 columns, or in full when it is wider.
std::string wide_integer(int64_t v) {
  const std::string s = std::to_string(v);
  return s.size() >= 12 ? s : fmt::I(v, 12);
}

// The cards of the file, in order.
std::vector<std::string> cards() {
  std::vector<std::string> out;
  for (int w = 0; w <= tst::LAST_LISTED; ++w) {
    const int64_t v = zyktst_[w];
    if (v == zyktst_[tst::SAVED + w]) continue;
    const std::string head = command_name(w + 1) + "=";
    const std::string name = trimmed(command_name(w + 1, tch::COMMAND_LEN));
    if (name == "MODULE") out.push_back(head + module_name(v));
    else if (name == "SPARSITY") out.push_back(head + sparsity_name(v));
    else if (name == "REDUCE") out.push_back(head + noyes_name(v));
    else if (name == "DISK") out.push_back(head + disk_name(v));
    else if (name == "FILE")
      out.push_back("COMMENT=INPUT FILE WAS " + current_file_name().substr(0, kFileNameShown));
    else out.push_back(head + wide_integer(v));
  }
  out.push_back("ZYKSET");
  for (const auto& r : kIntParams) {
    const int64_t v = ipar(r.k);
    if (v == zyki8_[i8::END_OF_STARTUP - 1 + r.k]) continue;
    const std::string name = field(r.name, 6);
    if (listed(kIntComments, r.name))
      out.push_back("COMMENT=VALUE OF (" + name + ") WAS (" + fmt::I(v, 8) + ")");
    else
      out.push_back(name + "=" + wide_integer(v));
  }
  for (const auto& r : kRealParams) {
    const double v = rpar(r.k);
    if (v == zykr8_[r8::DEFAULTS - 1 + r.k]) continue;
    // The name the card reader accepts, which the name table may spell otherwise.
    const std::string name = field(r.name, 6);
    if (listed(kRealComments, r.name))
      out.push_back("COMMENT=VALUE OF (" + name + ") WAS (" + fmt::E(v, 22, 15) + ")");
    else
      out.push_back(name + "=" + fmt::E(v, 22, 15));
  }
  out.push_back("RETURN");
  return out;
}

// Writes TEXT at the descriptor's position: 0, or the system error number.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    text.remove_prefix(size_t(n));
  }
  return 0;
}

void to_lupr(std::string_view line) { unit_write(ipar(P::LUPR), std::string(line) + "\n"); }

// The file of the next free number, created as a new file: a name that
// exists, or is taken between the test and the creation, is passed over.
// The descriptor, or -1 with STATUS set (0 when no number is left).
int create_next(std::string& name, int& status) {
  status = 0;
  while (name_counter < kMaxNumber) {
    ++name_counter;
    char buf[24];
    std::snprintf(buf, sizeof buf, "ZYK_TEST%02d.DAT", name_counter);
    name = buf;
    const int fd = ::open(buf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      status = errno;
      return -1;
    }
  }
  return -1;
}

}  // namespace
}  // namespace zyk::selftest

extern "C" void zyk__wrtest_() {
  using namespace zyk;
  using namespace zyk::selftest;
  const InternalCall call(rid::wrtest);
  std::string name;
  int status = 0;
  const int fd = create_next(name, status);
  if (fd < 0 && status == 0) {
    to_lupr("");
    to_lupr(" ***ZYK:WRTEST - Maximum number of output files exceeded");
    to_lupr(" ***ZYK:WRTEST - No output file written");
    to_lupr("");
    return;
  }
  if (fd < 0) {
    set_system_status(status);
    to_stdout("ZYK__WRTEST: ERROR OPENING FILE: IOSTAT =" + std::to_string(status));
    return;
  }
  // The cards go straight to the descriptor, one write each, so that a
  // failed write leaves no buffered rest behind.
  off_t complete = 0;  // the length of the cards written whole
  for (const auto& card : cards()) {
    status = write_all(fd, card + "\n");
    if (status == 0) {
      complete += off_t(card.size() + 1);
      continue;
    }
    to_lupr("");
    to_lupr(" ***ZYK:WRTEST - Error writing to file " + name);
    to_lupr(" ***ZYK:WRTEST - File not complete");
    to_lupr("");
    // A card cut short would be read back as a different card: it is dropped.
    if (::ftruncate(fd, complete) == 0 && ::lseek(fd, complete, SEEK_SET) == complete)
      write_all(fd, "COMMENT=FILE NOT COMPLETE\n");
    break;
  }
  const int closed = ::close(fd);
  const int close_status = closed == 0 ? 0 : errno;
  set_system_status(close_status != 0 ? close_status : status);
  if (closed != 0) to_stdout("ZYK__WRTEST: ERROR CLOSING FILE: IOSTAT=" + std::to_string(close_status));
  to_lupr("");
  to_lupr(" File " + name + " created.");
}
