// The reports of the matrix-file initialisers: the segment table, the
// profile statistics, the profile dump and the box of a matrix file.
#include "files/matrix_reports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/calls/timers.hpp"
#include "exec/threads/threads.hpp"
#include "files/file_calls.hpp"
#include "io/store/file_util.hpp"
#include "exec/text/format.hpp"
#include "exec/text/number_text.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::report {
namespace {

using fmt::A;
using fmt::E;
using fmt::F;
using fmt::I;
using fmt::X;

// The unit is attached and closed again within one dump call, so it must not be in use elsewhere
// when the profile dump starts.
constexpr int64_t kDumpUnit = 48;
constexpr const char* kDumpFile = "ZYKLEQ";
constexpr int64_t kHtmlCells = 2048;  // IPRDBG
// From this length on, the box gives the record in megabytes: 999999999 still fits its
// nine-character field, 1000000000 would not.
constexpr int64_t kLongRecord = 1000000000;
// Eight-byte words in a megabyte: 1048576 / 8.
constexpr double kWordsPerMb = 131072;

// Name tables of the box, 1-based by the LUA codes.
constexpr const char* kDataType[] = {"   Real", "Complex"};
// The entries are padded on the left to a common width, so a new one should keep that width for
// the box columns to stay aligned.
constexpr const char* kFormat[] = {"Profile", "  Block", "   Slab"};
constexpr const char* kSymmetry[] = {"      Yes", "       No", "Hermitian"};

// The table length is deduced, so adding a name also widens the accepted range. A code below 1 or
// above N gives an empty text instead of an access outside the table.
template <size_t N>
const char* pick(const char* const (&table)[N], int64_t code) {
  return code >= 1 && code <= int64_t(N) ? table[code - 1] : "";
}

// Three columns of 22 characters between bars.
constexpr const char* kBorder =
    " +----------------------+----------------------+----------------------+";
// There is no closing bar because the next cell starts with a blank and a bar; that blank
// completes the 22 characters of this column.
constexpr const char* kEmptyCell = " |                     ";

// The words the file store holds for unit LU, 0 for no unit.
double unit_words(int64_t lu) { return io::unit_open(lu) ? fr8_at(fr8::ALLOCATED, int(lu)) : 0.0; }

std::string segment_line_profile(int64_t k, int64_t coupled, int64_t first, int64_t last,
                                 int64_t data, int64_t total) {
  return X(1) + I(k, 6) + I(coupled, 10) + I(first, 10) + I(last, 8) + I(last - first + 1, 9) +
         I(data, 12) + I(total, 12);
}

// The offset turns segment numbers into block numbers and cancels out of the length: K 5, COUPLED
// 3 and offset 10 print blocks 13 to 15, length 3. FIRST and LAST are the equations of the
// segment.
std::string segment_line_block(int64_t k, int64_t coupled, int64_t offset, int64_t first,
                               int64_t last) {
  return X(1) + I(k, 6) + I(coupled, 10) + I(coupled + offset, 10) + I(k + offset, 8) +
         I(k - coupled + 1, 9) + I(first, 10) + I(last, 8) + I(last - first + 1, 9);
}

std::string cell(const char* align, const std::string& text) {
  return std::string("<TD ALIGN=\"") + align + "\">" + text + "</TD>";
}

// Today as mm/dd/yy.
std::string today() {
  int64_t date[3] = {}, time[3] = {};
  zyk__date_(date, time);  // day, month, year
  char buf[16];
  // The month is in date[1] and goes first, then the day from date[0]. The remainders keep each
  // number to two digits, so 2031 prints as 31.
  std::snprintf(buf, sizeof buf, "%02lld/%02lld/%02lld", (long long)(date[1] % 100),
                (long long)(date[0] % 100), (long long)((date[2] - 2000) % 100));
  return buf;
}

// The records of the box from the note to the closing border.
struct Box {
  // Text for the nine-character name column: the name right-aligned, or a pointer to the full name
  // printed under the box.
  std::string name_field;
  bool long_name;
  const int64_t* lua;
  int64_t maxbw, existing;
  double sizew;
};

// Writes the note, the box and the optional lines after it in order, and returns false at the
// first failed write, so nothing later is attempted. Process number 0 is reported as the parent.
bool write_box(RecordWriter& out, const Box& b, std::string_view name) {
  const int64_t* lua = b.lua;
  const int64_t node = zyk__mynode_();
  std::string note;
  if (b.existing != 0)
    note = node != 0 ? " EXISTING FILE BEING OPENED BY CPU PROCESS" + I(node, 4)
                     : " EXISTING FILE BEING OPENED BY PARENT.";
  else
    note = node != 0 ? " NEW FILE BEING OPENED BY CPU PROCESS" + I(node, 4)
                     : " NEW FILE BEING OPENED BY PARENT.";
  const bool memory = files::held_in_memory(lua[lua::LUNIT]);
  const bool full = lua[lua::SPARSITY] != 0;
  const int64_t n = lua[lua::NUMEQ];
  // Rounded to the nearest megabyte: 200000 words are 1.53 and print as 2, while 60000 words are
  // 0.46 and print as 0.
  const int64_t size_mb = int64_t(std::trunc(b.sizew / kWordsPerMb + 0.5));
  if (out.write({"", note, kBorder,
                 " |        MATRIX        |       BLOCKING       |         FILE         |", kBorder,
                 " | Data Type =" + X(2) + A(pick(kDataType, lua[lua::IDTYPE]), 7) +
                     " | Format    =" + X(2) + A(pick(kFormat, lua[lua::MFMAT]), 7) +
                     " | Name      =" + A(b.name_field, 9) + " |",
                 " | Symmetric =" + A(pick(kSymmetry, lua[lua::ISYM]), 9) +
                     " | Segments  =" + I(lua[lua::NUMSEG], 9) + " | Location  =" + X(3) +
                     A(memory ? "Memory" : "  Disk", 6) + " |"}) != 0)
    return false;
  // The middle cell depends on the format: a profile file shows its INSIDE setting, block and slab
  // files show NEQBIO.
  const std::string middle =
      lua[lua::MFMAT] == fmt::PROFILE
          ? " | Pattern   =" + X(2) + A(lua[lua::INSIDE] >= 1 ? " Inside" : "Outside", 7)
          : " | I/O Block =" + I(lua[lua::NEQBIO], 9);
  if (out.write({" | Equations =" + I(n, 9) + middle + " | Size (Mb) =" + I(size_mb, 9) + " |"}) !=
      0)
    return false;
  const int64_t lenrlu = lua[lua::LENRLU];
  const bool long_record = lenrlu >= kLongRecord;
  // The megabyte figure is cut, not rounded: 1000000000 words are 7629.39 and print as 7629. The
  // unit label changes with it, so both must use the same test.
  const std::string record = " | Rec." + A(long_record ? " (Mb)" : "(R*8)", 5) + " =" +
                             I(long_record ? int64_t(double(lenrlu) / kWordsPerMb) : lenrlu, 9) +
                             " |";
  const std::string avg =
      full ? " | Avg. Band =     FULL" : " | Avg. Band =" + I(lua[lua::IAVGBW], 9);
  const std::string max = full ? " | Max. Band =     FULL" : " | Max. Band =" + I(b.maxbw, 9);
  if (out.write({avg + " | Cache Blk.=" + I(lua[lua::NEQBLK], 9) + record,
                 max + " | Stride    =" + I(lua[lua::IJSTEP], 9) +
                     " | # Rec.[L] =" + I(lua[lua::NUMRLU], 9) + " |"}) != 0)
    return false;
  const bool gpus = ipar(P::MAXGPU) > 0;
  // This row appears only when it has something to say. Its first cell is always empty, and the
  // GPU and Extra cells are filled independently, so either may be blank beside the other.
  if (full || gpus) {
    std::string extra = std::string(" |                      |");
    if (full) {
      // Words a full matrix needs without any blocking overhead: N*N values, or N*(N+1)/2 when one
      // triangle is enough, times the words per value. The products are formed in double so that a
      // large N cannot overflow an integer. For N 1000, real and symmetric, this is 500500; files
      // of 520000 words then show 4 percent extra.
      const double fullw = (lua[lua::ISYM] == sym::NONSYMMETRIC ? double(n) * double(n)
                                                                : double(n) * double(n + 1) / 2) *
                           double(lua[lua::IDTYPE]);
      extra = " | Extra (%) =" + I(int64_t(std::trunc(0.5 + 100 * (b.sizew - fullw) / fullw)), 9) +
              " |";
    }
    const std::string gpu = gpus ? " | GPU Chunk =" + I(ipar(P::ICHUNK), 9) : kEmptyCell;
    if (out.write({kEmptyCell + gpu + extra}) != 0) return false;
  }
  if (out.write({kBorder, ""}) != 0) return false;
  if (b.long_name && out.write({" FILE NAME=" + std::string(name), ""}) != 0) return false;
  // Adds one HTML table cell per record after the box. The gigabytes start from the megabytes
  // already rounded above, so 1536 becomes 1.5.
  if (ipar(P::IPRDBG) & kHtmlCells) {
    std::string gb = ljust(double(size_mb) / 1024, 1);
    if (out.write({cell("RIGHT", c1000(double(n))), cell("CENTER", memory ? "Mem." : "Disk"),
                   cell("RIGHT", gb), cell("CENTER", today()),
                   cell("CENTER", c1000(double(ipar(P::MAXCPU)))),
                   cell("CENTER", c1000(double(ipar(P::MAXGPU))))}) != 0)
      return false;
  }
  return true;
}

}  // namespace
}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt14_(const int64_t* lua, const int64_t* seglst, const int64_t* coupled,
                    const int64_t* offset, const int64_t* datalen, const int64_t* numseg,
                    const int64_t* lenrlu) {
  const bool profile_heading = lua[lua::MFMAT] == zyk::fmt::PROFILE;
  const bool profile_lines = ipar(P::MFMAT) == zyk::fmt::PROFILE;
  const int64_t nseg = *numseg, total = *lenrlu;
  return run(14, [&](RecordWriter& out) {
    if (profile_heading)
      out.write({" <---SEGMENTS--->     <------EQUATIONS----->      <RECORD LENGTHS>",
                 " NUMBER   COUPLED     FIRST    LAST   LENGTH     DATA          TOTAL"});
    else
      out.write({" <---SEGMENTS--->     <-------BLOCKS------->     <------EQUATIONS----->",
                 " NUMBER   COUPLED     FIRST    LAST   LENGTH     FIRST    LAST   LENGTH"});
    if (out.status() != 0) return;
    // Segments follow each other without gaps, so SEGLST alone gives both ends: last equations 40,
    // 100, 130 yield 1-40, 41-100 and 101-130. SEGLST must therefore be ascending.
    int64_t last = 0;
    for (int64_t k = 1; k <= nseg; ++k) {
      const int64_t first = last + 1;
      last = seglst[k - 1];
      // DATALEN is read only for profile lines and OFFSET only for block lines; the array that
      // does not apply is not touched.
      const std::string line =
          profile_lines
              ? segment_line_profile(k, coupled[k - 1], first, last, datalen[k - 1], total)
              : segment_line_block(k, coupled[k - 1], offset[k - 1], first, last);
      if (out.write({line}) != 0) return;
    }
  });
}

// The ratios are blocked over input, so a value above 1 is the price of blocking: 2e9 operations
// against 2.5e9 print as 2000 and 2500 MOPS with ratio 1.25.
int64_t zyk__prt57_(const double* in_mb, const double* in_ops, const double* blk_mb,
                    const double* blk_ops) {
  const double sm = *in_mb, so = *in_ops, bm = *blk_mb, bo = *blk_ops;
  return run(57, [&](RecordWriter& out) {
    out.write({"", "", X(20) + "  INPUT      BLOCKED", X(20) + " PROFILE     PROFILE    RATIO",
               X(20) + "=========   =========   =====",
               " MOPS. TO FACTOR " + E(so * 1e-6, 12, 3) + E(bo * 1e-6, 12, 3) + F(bo / so, 8, 3),
               " STORAGE (MBYTES)" + E(sm, 12, 3) + E(bm, 12, 3) + F(bm / sm, 8, 3)});
  });
}

// The notice goes to the print unit first; if that fails, no dump file is created. The notice
// speaks of a halt, but this function returns its status and leaves any stop to the caller.
int64_t zyk__prt58_(const int64_t* profile, const int64_t* n) {
  const int64_t count = *n;
  RecordWriter out(print_unit());
  out.write({"", "", " ZYK DUMPED PROFILE TO FILE ZYKLEQ AND HALTED.",
             " THIS OPTION WAS REQUESTED BY IPRI=8192", "", ""});
  if (finish(58, out) != 0) return 1;
  io::set_file_name_field(kDumpFile);
  // A new file only: an existing dump is never overwritten.
  const int fd = ::open(kDumpFile, O_WRONLY | O_CREAT | O_EXCL, 0644);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  // A stream that was opened owns the descriptor; when fdopen fails, it still belongs to this
  // function and has to be closed here.
  if (f == nullptr && fd >= 0) ::close(fd);
  if (f != nullptr) unit_attach(kDumpUnit, f);
  // Without the file the first write finds the unit closed and fails.
  RecordWriter dump(kDumpUnit);
  // The loop below would write nothing for an empty profile, so one blank record is written
  // instead.
  if (count <= 0) {
    dump.write({""});
  } else {
    std::string text;
    for (int64_t i = 1; i <= count && dump.status() == 0; ++i) {
      text += I(i, 8) + I(profile[i - 1], 8);
      // Lines are gathered into batches of 4096 to keep the number of writes low: 5000 equations
      // take two writes, of 4096 and 904 lines. The test for the last equation flushes the partial
      // batch.
      if (i % 4096 == 0 || i == count) {
        dump.write({text});
        text.clear();
      } else {
        // Only lines inside a batch get a newline here; the last one is ended by the record write.
        text += '\n';
      }
    }
  }
  // The status is taken before the unit is closed, and the close follows whether or not the dump
  // succeeded.
  const int64_t st = finish(58, dump);
  unit_close(kDumpUnit);
  return st;
}

int64_t zyk__prt61_(const char* name, const int64_t* lua, const int64_t* maxbw,
                    const int64_t* existing, size_t name_len) {
  // The length comes as a separate argument, so the name needs no terminating null.
  const std::string_view nm(name, name_len);
  Box b;
  b.long_name = nm.size() > 9;
  // Up to nine characters go into the box, padded on the left: a six-character name gets three
  // blanks.
  b.name_field =
      b.long_name ? std::string("See Below") : std::string(9 - nm.size(), ' ') + std::string(nm);
  b.lua = lua;
  b.maxbw = *maxbw;
  b.existing = *existing;
  // The size sums the units of [L], the diagonal and the segment table; UUNIT is counted only for
  // a nonsymmetric matrix, the one type with a separate [U]. A unit that is not open adds 0.
  b.sizew = unit_words(lua[lua::LUNIT]) + unit_words(lua[lua::DUNIT]) +
            unit_words(lua[lua::TUNIT]) +
            (lua[lua::ISYM] == zyk::sym::NONSYMMETRIC ? unit_words(lua[lua::UUNIT]) : 0.0);
  return run(61, [&](RecordWriter& out) { write_box(out, b, nm); });
}

}  // extern "C"
