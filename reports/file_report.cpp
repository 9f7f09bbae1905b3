// The open-file and I/O report: one entry per open unit of the file store
// (type, name, sizes, buffer or stripe pieces and word positions), then the
// transfer statistics per file type, synchronous and asynchronous, the time
// spent waiting for asynchronous transfers and advice on submatrix writing.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/text/concat.hpp"
#include "io/raw/raw.hpp"
#include "io/store/file_util.hpp"
#include "io/stripes/stripe.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::report {
namespace {

constexpr int64_t kFilesPage = 9;
constexpr int kOneLineName = 23;  // longer names put the numbers on a second line
constexpr double kWideBase = 1e16;  // bases from here on take the wide field

// Type names by absolute file type; 0 and anything unknown is "UNK.".
constexpr std::string_view kTypeNames[] = {"UNK.", "[AL]", "[D] ", "[AU]", "SEG.", "{X} ",
                                           "[Si]", "IEQE", "[Vi]", "PAGE", "PAGE"};

std::string type_name(int64_t t) {
  return std::string(kTypeNames[t >= 1 && t <= ftype::DEVZERO ? t : 0]);
}

// The buffer column of an unpaged unit.
std::string buffer_label(int64_t kind) {
  if (kind == memkind::DISK) return "NONE  ";
  if (kind == -1 || kind == -2) return "INCORE";
  if (kind == memkind::CALLER) return "USER'S";
  return "UNK.  ";  // a kind the file store never sets
}

void write_heading(RecordWriter& out) {
  out.write({fmt::X(11) + "NAME/" + fmt::X(34) + " CURRENT ALLOCATION/",
             "  ZYK FILE BUFFER        FILE I.D. EXTENT     RECORD"
             "  HIGH WORD WRITTEN/",
             " UNIT TYPE OR QSV       OR ADDRESS   SIZE     LENGTH"
             "  LAST WORD ACCESSED",
             " ==== ==== ====== ================ ====== =========="
             " ==================="});
}

// The pieces of striped unit U: one line per (queue, stripe, volume) on a
// volume the file uses, the first two with the high word written and the
// last word accessed.
void write_pieces(RecordWriter& out, const io::StripeSlot& s, const std::string& high,
                  const std::string& last) {
  int n = 0;
  for (int64_t q = 1; q <= s.nq(); ++q)
    for (int64_t t = 1; t <= s.ns(); ++t)
      for (int64_t v = 1; v <= s.nv(); ++v) {
        if (!s.volume_used(v - 1)) continue;
        const std::string label = concat("Q", fmt::I(q, 1), "S", fmt::I(t, 1), "V", fmt::I(v, 1));
        std::string line = fmt::X(11) + label + " " + fmt::I(s.fd(q - 1, t - 1, v - 1), 16);
        if (n < 2) line += fmt::X(18) + (n == 0 ? high : last);
        out.write({line});
        ++n;
      }
  out.write({""});
}

// The entry of open unit U.
void write_unit(RecordWriter& out, int u) {
  const int64_t t = io::abs_type(u), base = fil_at(fil::BASE, u);
  const std::string unit = concat(" ", fmt::I(u, 3), fmt::X(2), type_name(t));
  const double allocated = fr8_at(fr8::ALLOCATED, u), high_word = fr8_at(fr8::HIGHWORD, u);
  if (t == ftype::PAGE || t == ftype::DEVZERO) {
    out.write({unit + fmt::X(8) + fmt::I(base, 16) + fmt::X(16) + fmt::F(allocated, 20, 0), ""});
    return;
  }
  const std::string name = io::stored_name(u);
  const std::string sizes =
      fmt::I(fil_at(fil::EXTENT, u), 7) + fmt::I(fil_at(fil::LENREC, u), 11) + fmt::F(allocated, 20, 0);
  if (name.size() <= size_t(kOneLineName))
    out.write({unit + " " + name + fmt::X(kOneLineName - int(name.size())) + sizes});
  else
    out.write({unit + " " + name, fmt::X(34) + sizes});

  if (io::counted_type(t)) {
    double& largest = zykdr8_[dr8::LARGEST_FILE + t];
    largest = std::max(largest, high_word);
  }
  const std::string high = fmt::F(high_word, 20, 0);
  const std::string last = fmt::F(std::max(0.0, fr8_at(fr8::SEQPOS, u) - 1.0), 20, 0);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  if (kind > 0) {
    out.write({fmt::X(11) + fmt::I(kind, 6) + " " + fmt::I(base, 16) + fmt::X(16) + high,
               fmt::X(52) + last, ""});
    return;
  }
  const std::string label = fmt::X(11) + buffer_label(kind) + " ";
  if (double(base) >= kWideBase)
    out.write({label + fmt::I(base, 34) + high, fmt::X(52) + last, ""});
  else if (io::striped(u))
    write_pieces(out, io::slot_of(u), high, last);
  else
    out.write({label + fmt::I(base, 16) + fmt::X(18) + high, fmt::X(52) + last, ""});
}

void write_file_status(RecordWriter& out) {
  out.write({"", " S T A T U S     O F     O P E N     F I L E S", ""});
  bool any = false;
  for (int u = 1; u <= kMaxUnits; ++u) {
    const int64_t t = io::abs_type(u);
    if (t == 0 || t == ftype::RAWDEV) continue;
    if (!any) write_heading(out);
    any = true;
    write_unit(out, u);
  }
  if (!any) out.write({" NO ZYK FILES OPENED"});
}

// One direction of one table: transfers, words and seconds of file type T.
struct Direction {
  int count, words, seconds;  // word bases of the counters, indexed by the type
};
struct Table {
  std::string_view title, writes_head, reads_head;
  Direction write, read;
};
constexpr Table kTables[] = {
    {" I / O   S U M M A R Y   (S Y N C H R O N O U S)  ",
     "                   <----SYNCHRONOUS WRITES---->", "<----SYNCHRONOUS READS----->",
     {dat::XFER_SYNC_WRITE, dr8::XWORDS_SYNC_WRITE, dr8::XTIME_SYNC_WRITE},
     {dat::XFER_SYNC_READ, dr8::XWORDS_SYNC_READ, dr8::XTIME_SYNC_READ}},
    {" I / O   S U M M A R Y   (A S Y N C H R O N O U S)  ",
     "                   <----ASYNCHRONOUS WRITES--->", "<----ASYNCHRONOUS READS---->",
     {dat::XFER_ASYNC_WRITE, dr8::XWORDS_ASYNC_WRITE, dr8::XTIME_ASYNC_WRITE},
     {dat::XFER_ASYNC_READ, dr8::XWORDS_ASYNC_READ, dr8::XTIME_ASYNC_READ}},
};

double megabytes(double words) { return words * 8e-6; }

// Count, average size in mebibytes and rate in megabytes per second.
std::string direction_columns(const Direction& d, int64_t t, int count_width) {
  const int64_t n = zykdat_[d.count + t];
  const double words = zykdr8_[d.words + t], seconds = zykdr8_[d.seconds + t];
  const int64_t avg = n > 0 ? int64_t(std::trunc(words / 131072.0 / double(n))) : 0;
  const double rate = seconds > 0 ? megabytes(words) / seconds : 0.0;
  return fmt::I(n, count_width) + fmt::I(avg, 11) + fmt::F(rate, 11, 3);
}

// The table's rows; false when it has none.
bool write_table(RecordWriter& out, const Table& tb) {
  bool any = false;
  for (int64_t t = 1; t <= 8; ++t) {
    if (zykdat_[tb.write.count + t] < 1 && zykdat_[tb.read.count + t] < 1) continue;
    if (!any)
      out.write({"", tb.title, "", std::string(tb.writes_head) + fmt::X(5) + std::string(tb.reads_head),
                 " FILE   MAX.SIZE   NO. OF   AVG.SIZE   AVG.RATE" + fmt::X(5) +
                     "NO. OF   AVG.SIZE   AVG.RATE",
                 " TYPE   (MBYTES)   WRITES   (MBYTES)   (MB/SEC)" + fmt::X(5) +
                     "READS    (MBYTES)   (MB/SEC)",
                 " ====   ========   ======   ========   ========" + fmt::X(5) +
                     "======   ========   ========"});
    any = true;
    out.write({concat(" ", type_name(t), fmt::F(megabytes(zykdr8_[dr8::LARGEST_FILE + t]), 11, 3),
                      direction_columns(tb.write, t, 9), direction_columns(tb.read, t, 11))});
  }
  return any;
}

void write_io_summary(RecordWriter& out) {
  bool any = false;
  for (const Table& tb : kTables) any = write_table(out, tb) || any;
  if (!any) {
    out.write({"", "", " NO ZYK FILE TRANSFERS PERFORMED"});
    return;
  }
  const double wait_cpu = zykdr8_[dr8::TIME_USER + rid::iowait];
  const double wait_wall = zykdr8_[dr8::TIME_WALL + rid::iowait];
  if (wait_cpu > 0 || wait_wall > 0)
    out.write({"", " Time spent waiting for asynchronous I/O to complete:",
               "    CPU  Time (sec.)=" + fmt::F(wait_cpu, 10, 3),
               "    Wall Time (sec.)=" + fmt::F(wait_wall, 10, 3), ""});
  if (zykdat_[dat::SUB_SEQ_WRITE] == 1 && zykdat_[dat::CALLS_PARENT + rid::ZYKOS] > 0) {
    out.write({"", " The submatrix files were written sequentially.",
               " You may use ZYKEEK and ZYKSWR instead of ZYKWRT to write"
               " your submatrix files."});
    if (ipar(P::LBUFSI) == 0 || ipar(P::LBUFSR) == 0)
      out.write({" Use the ZYK parameters LBUFSI, LBUFSR and LBUFSV to increase"
                 " performance."});
  }
}

}  // namespace
}  // namespace zyk::report

using namespace zyk;

extern "C" void zyk__prtfil_(const int64_t* lu) {
  report::RecordWriter out(*lu);
  report::write_file_status(out);
  zyk__prtdsk_();
  report::write_io_summary(out);
  if (ipar(P::IWATCH) > 0) {
    const int64_t page = report::kFilesPage, urgency = 0;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}
