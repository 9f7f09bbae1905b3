// The common frame of the numbered report operations (zyk__prtNN_).
//
// Every operation binds its own arguments, writes its report to the print
// unit LUPR through a RecordWriter, flushes the unit and checks the status of
// its write statements. A failed report stores error 28 (the error named
// "LUPR"), prints " ZYK PRTMSG ERROR. Entered at" with the operation's number
// on standard output and then returns 1 when IERROR is set, or ends the run.
//
//   extern "C" int64_t zyk__prt07_() {
//     return report::run(7, [](report::RecordWriter& out) {
//       out.write({"", " START OF ZYK VECTOR SOLUTION"});
//     });
//   }
//
// The frame keeps no state of its own, so any thread may enter it; a worker
// thread that finds a failed write returns 1 with NERROR set and leaves the
// end of the run to the parent. A report that writes nothing (the worker path
// of the operation-count entry) only flushes the unit and returns 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "exec/text/units.hpp"

namespace zyk::report {

// One report's write statements to one unit. Each write statement sends its
// records (one line each) to the unit at once and stores its status in
// IOSTAT. A statement after a failed one still runs, but its success does
// not hide the failure: a report that lost a record has failed, and IOSTAT
// keeps the status of its latest failed statement.
class RecordWriter {
 public:
  // A writer on unit LU; sets IOSTAT to 0.
  explicit RecordWriter(int64_t lu);

  // One write statement of the records given (an empty view is an empty
  // record). Returns its own status: 0, or positive when the write failed.
  int64_t write(std::initializer_list<std::string_view> records);

  // The report's status: 0 when every statement succeeded.
  int64_t status() const { return status_; }
  bool wrote() const { return wrote_; }        // any write statement made
  int64_t unit() const { return unit_; }

 private:
  int64_t unit_;
  int64_t status_ = 0;
  bool wrote_ = false;
};

// Steps after the body: flush the writer's unit and take the failure path
// when the last write failed. ENTRY is the number of the operation (24 for
// zyk__prt24_). Returns the operation's status, 0 or 1.
int64_t finish(int entry, RecordWriter& out);

// The whole frame: a writer on LUPR, the body, then finish.
template <class Body>
int64_t run(int entry, Body&& body) {
  RecordWriter out(print_unit());
  body(out);
  return finish(entry, out);
}

// The row of TABLE whose member KEY is ENTRY (an operation number), found at
// compile time: an operation that is not in its table does not compile.
template <class Row, size_t N>
consteval const Row& table_row(const Row (&table)[N], int Row::*key, int entry) {
  const Row* row = nullptr;
  for (const Row& r : table)
    if (r.*key == entry) row = &r;
  return *row;
}

// One list-directed line: a leading blank, TEXT, and the integer N in the
// width of a 64-bit integer ("ZYK PRTMSG ERROR. Entered at" 24).
std::string list_line(std::string_view text, int64_t n);

// Writes list_line(TEXT, N) on standard output; its status is not kept.
void write_list_line(std::string_view text, int64_t n);

}  // namespace zyk::report
