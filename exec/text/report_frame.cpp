#include "exec/text/report_frame.hpp"

#include <atomic>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/text/concat.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

// The failure path: error 28 (LUPR), the message naming the operation, then the
// fatal-error exit unless IERROR asks for a return. A worker thread never
// takes the exit: it returns, and the parent ends the run.
int64_t fail(int entry) {
  set_error(err::LUPR);
  write_list_line("ZYK PRTMSG ERROR. Entered at", entry);
  if (ipar(P::IERROR) == 0 && zyk__mynode_() == 0) zyk__eexit_();
  return 1;
}

}  // namespace

RecordWriter::RecordWriter(int64_t lu) : unit_(lu) { set_system_status(0); }

int64_t RecordWriter::write(std::initializer_list<std::string_view> records) {
  std::string text;
  for (std::string_view r : records) {
    text += r;
    text += '\n';
  }
  const int64_t status = unit_write(unit_, text);
  wrote_ = true;
  if (status > 0 || status_ == 0) {
    status_ = status;
    set_system_status(status);
  }
  return status;
}

int64_t finish(int entry, RecordWriter& out) {
  // Every write statement has reached the system already; a flush that still
  // fails after a write is a failed report too, never a silent success.
  const int flushed = unit_flush_status(out.unit());
  int64_t status = out.status();
  if (status <= 0 && flushed > 0 && out.wrote()) {
    status = flushed;
    set_system_status(status);
  }
  return status > 0 ? fail(entry) : 0;
}

std::string list_line(std::string_view text, int64_t n) {
  // A list-directed integer of 8 bytes: a separating blank and 20 columns.
  return concat(" ", text, " ", fmt::I(n, 20));
}

void write_list_line(std::string_view text, int64_t n) {
  unit_write(kUnitStdout, list_line(text, n) + "\n");
}

}  // namespace zyk::report
