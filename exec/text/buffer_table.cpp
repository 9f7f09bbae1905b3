/*
 * Prints a debug table with one row for each of the NBUF buffers, read from parallel arrays that
 * share one index. The name and marker are made ready first; then, inside the report frame, the
 * headings and rows go out until a write fails.
 */
#include "exec/text/buffer_table.hpp"

#include <algorithm>
#include <string>

#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt62_(const int64_t* id, const int64_t* mode, const int64_t* addr,
                    const int64_t* file, const int64_t* rec, const char* mark, const int64_t* nbuf,
                    const int64_t* address, const int64_t* files, const int64_t* record,
                    const int64_t* iuse, const int64_t* ihold, int64_t marklen) {
  // The marker: the first three characters of MARK, blank-padded.
  std::string marker(3, ' ');
  // A negative MARKLEN copies nothing and a length above 3 stops at 3, so the copy never runs past
  // the three blanks.
  std::copy_n(mark, std::clamp<int64_t>(marklen, 0, 3), marker.begin());
  const std::string name = std::string(routine_name(int(*id))) + std::string(6, ' ');
  const int64_t m = *mode, n = *nbuf;
  return run(62, [&](RecordWriter& out) {
    if (out.write({"", " DEBUG FROM SUBROUTINE " + name.substr(0, 6),
                   " BUFFER   ADDRESS   FILE   RECORD   IUSE   IHOLD   CURRENT",
                   " ======   =======   ====   ======   ====   =====   ======="}) > 0)
      return;
    for (int64_t i = 0; i < n; ++i) {
      const bool current =
          (m == 2 || m == -2) && address[i] == *addr && files[i] == *file && record[i] == *rec;
      // Each width ends its number under the last letter of its heading: I7 for BUFFER, then I10
      // for ADDRESS.
      const std::string row = fmt::I(i + 1, 7) + fmt::I(address[i], 10) + fmt::I(files[i], 7) +
                              fmt::I(record[i], 9) + fmt::I(iuse[i], 7) +
                              fmt::I(m < 0 ? 0 : ihold[i], 8) + fmt::X(6) +
                              (current ? marker : std::string(3, ' '));
      if (out.write({row}) > 0) return;
    }
  });
}

}  // extern "C"
