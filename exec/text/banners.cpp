/*
 * Prints the start and end banners of numbered messages. Each zyk__prt entry looks up its Banner
 * by number and passes it to start_banner or end_banner, which hand run a callback that writes the
 * lines and return what run returns. End banners add CPU and wall times, and on request the user
 * and system shares.
 */
#include "exec/text/banners.hpp"

#include "exec/text/format.hpp"
#include "exec/text/prtmsg.hpp"

namespace zyk::report {

// Level 0 stands for no level and is tested first, so ipar is not read with index 0.
bool cpu_split(int level) { return level != 0 && (ipar(level) & kCpuSplitBit) != 0; }

void write_start_banner(RecordWriter& out, const Banner& b) { out.write({"", b.start_text}); }

void write_end_banner(RecordWriter& out, const Banner& b, const Tsub& t, bool split) {
  out.write({b.end_text, " TIME(SEC): CPU   =" + fmt::F(cpu_total(t), 12, 3) + ",        WALL=" +
                             fmt::F(wall_total(t), 12, 3)});
  if (split)
    out.write({"    User CPU time->" + fmt::F(t[3], 12, 2), "    Sys. CPU time->" + fmt::F(t[4], 12, 2)});
}

int64_t start_banner(const Banner& b) {
  return run(b.start, [&](RecordWriter& out) { write_start_banner(out, b); });
}

int64_t end_banner(const Banner& b) {
  return run(b.end, [&](RecordWriter& out) {
    // Either of the banner's two levels is enough to turn on the split. The times are read inside
    // the callback, so they date from the moment run calls it.
    write_end_banner(out, b, read_tsub(), cpu_split(b.level) || cpu_split(b.other_level));
  });
}

}  // namespace zyk::report

using namespace zyk::report;

extern "C" {
// An end number is one above its start number, as in 1 and 2 or 32 and 33. Odd or even does not
// tell the kind: 1 and 32 both start.
int64_t zyk__prt01_() { return start_banner(starting(1)); }
int64_t zyk__prt02_() { return end_banner(ending(2)); }
int64_t zyk__prt03_() { return start_banner(starting(3)); }
int64_t zyk__prt04_() { return end_banner(ending(4)); }
int64_t zyk__prt05_() { return start_banner(starting(5)); }
int64_t zyk__prt06_() { return end_banner(ending(6)); }
int64_t zyk__prt07_() { return start_banner(starting(7)); }
int64_t zyk__prt08_() { return end_banner(ending(8)); }
int64_t zyk__prt09_() { return start_banner(starting(9)); }
int64_t zyk__prt10_() { return end_banner(ending(10)); }
int64_t zyk__prt11_() { return start_banner(starting(11)); }
int64_t zyk__prt12_() { return end_banner(ending(12)); }
int64_t zyk__prt32_() { return start_banner(starting(32)); }
int64_t zyk__prt33_() { return end_banner(ending(33)); }
int64_t zyk__prt42_() { return start_banner(starting(42)); }
int64_t zyk__prt43_() { return end_banner(ending(43)); }
int64_t zyk__prt45_() { return start_banner(starting(45)); }
int64_t zyk__prt46_() { return end_banner(ending(46)); }
int64_t zyk__prt49_() { return start_banner(starting(49)); }
int64_t zyk__prt50_() { return end_banner(ending(50)); }
int64_t zyk__prt53_() { return start_banner(starting(53)); }
int64_t zyk__prt54_() { return end_banner(ending(54)); }
}
