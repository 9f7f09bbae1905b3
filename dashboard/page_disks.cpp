// The Disks page: the file systems of the machine, the directories the file
// store puts its files in with the transfers done in each, the I/O threads,
// the transfers by file type and the overall rates, which it keeps in
// diskRate for the Performance page.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "exec/host/cpuinfo.hpp"
#include "io/store/fsinfo.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

// Byte counts are divided by this, so every MB and MB/Sec. figure on the page is in units of
// 1,048,576 bytes.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char kDefaultFstab[] = "/etc/fstab";
constexpr size_t kFieldLen = 256;  // a fstab field, its NUL included
constexpr size_t kPathLen = 260;   // the examiner writes at most 256 characters and a NUL

// Holds its own copy of the path, so the string given to set_fstab_path need not outlive that
// call. file_systems opens it afresh for each page.
std::string g_fstab = kDefaultFstab;

// The four kinds of transfer with the words that count them, in the order of
// a group's rows. Per directory (channel) the calling thread's transfers are
// the synchronous ones and the I/O threads' the asynchronous ones; per file
// type the words are counted. RATE is the kind's slot in diskRate.
struct Kind {
  // sync selects the access type cell a row falls under in group and overall; write selects the
  // word "Write" or "Read".
  bool sync, write;
  // Base indexes, to which the channel number is added: the count is in zykdat_, the bytes and the
  // time in zykdr8_.
  int chan_count, chan_bytes, chan_time;
  // Base indexes again, with the file type number added. The amount is in words here, not bytes,
  // so it needs a different conversion from chan_bytes.
  int type_count, type_words, type_time;
  int rate;
};
// The order matters. group writes one access type cell over consecutive rows, so the two
// synchronous kinds must stay next to each other and ahead of the asynchronous ones, and kOrder in
// overall refers to these positions.
constexpr Kind kKinds[4] = {
    {true, false, dat::CHAN_DIRECT_READ, dr8::CHAN_DIRECT_READ_BYTES, dr8::CHAN_DIRECT_READ_TIME,
     dat::XFER_SYNC_READ, dr8::XWORDS_SYNC_READ, dr8::XTIME_SYNC_READ, 1},
    {true, true, dat::CHAN_DIRECT_WRITE, dr8::CHAN_DIRECT_WRITE_BYTES, dr8::CHAN_DIRECT_WRITE_TIME,
     dat::XFER_SYNC_WRITE, dr8::XWORDS_SYNC_WRITE, dr8::XTIME_SYNC_WRITE, 0},
    {false, false, dat::CHAN_THREAD_READ, dr8::CHAN_THREAD_READ_BYTES, dr8::CHAN_THREAD_READ_TIME,
     dat::XFER_ASYNC_READ, dr8::XWORDS_ASYNC_READ, dr8::XTIME_ASYNC_READ, 3},
    {false, true, dat::CHAN_THREAD_WRITE, dr8::CHAN_THREAD_WRITE_BYTES, dr8::CHAN_THREAD_WRITE_TIME,
     dat::XFER_ASYNC_WRITE, dr8::XWORDS_ASYNC_WRITE, dr8::XTIME_ASYNC_WRITE, 2},
};

// The totals of one kind of transfer. The zero defaults let by_type start its sums from a plain
// declaration and let directories pass an empty set for a channel without counters.
struct Access {
  int64_t count = 0;
  double mb = 0, seconds = 0;
};
using Accesses = std::array<Access, 4>;

// Channel 0 is the unstriped directory and the striped ones follow from 1. The index is not
// checked here, so the caller must keep c below dr8::CHANNELS.
Accesses channel_accesses(int c) {
  Accesses a;
  for (int k = 0; k < 4; ++k)
    a[k] = {zykdat_[kKinds[k].chan_count + c], zykdr8_[kKinds[k].chan_bytes + c] / kMiB,
            zykdr8_[kKinds[k].chan_time + c]};
  return a;
}

// The amounts are in words of 8 bytes, hence the factor 8.0: 1,048,576 words come out as 8 MB.
Accesses type_accesses(int t) {
  Accesses a;
  for (int k = 0; k < 4; ++k)
    a[k] = {zykdat_[kKinds[k].type_count + t], zykdr8_[kKinds[k].type_words + t] * 8.0 / kMiB,
            zykdr8_[kKinds[k].type_time + t]};
  return a;
}

// Uses the same test, count > 0, as group does for its rows, so a type that passes here has at
// least one filled row.
bool any_access(const Accesses& a) {
  return std::any_of(a.begin(), a.end(), [](const Access& x) { return x.count > 0; });
}

// One group: the cells FIRST spanning all its rows, then one row per kind
// with accesses (its access type written once over its rows), or one row of
// five empty cells.
void group(FILE* f, const std::vector<std::string>& first, const Accesses& a, const char* avg_format) {
  // Both counts are needed before anything is written, because a rowspan stands in the first row
  // it covers. With synchronous reads and both asynchronous kinds in use, rows is 3 and sync_rows
  // is 1, which leaves 2 for the "Async." cell.
  int rows = 0, sync_rows = 0;
  for (int k = 0; k < 4; ++k)
    if (a[k].count > 0) ++rows, sync_rows += kKinds[k].sync;
  std::fputs("<tr>\n", f);
  // The cells go out as they are, since they may hold markup such as a line break, so callers
  // escape any outside text first. The span is at least 1 because a group without accesses still
  // has its one empty row.
  for (const std::string& cell : first)
    std::fprintf(f, "   <td class=center rowspan=%d>%s</td>\n", std::max(rows, 1), cell.c_str());
  if (rows == 0) {
    std::fputs("   <td></td>\n   <td></td>\n   <td></td>\n   <td></td>\n   <td></td>\n</tr>\n", f);
    return;
  }
  // The first row was already opened above, ahead of the spanning cells, so open starts true and
  // only later rows write their own row tag.
  bool open = true, sync_written = false, async_written = false;
  for (int k = 0; k < 4; ++k) {
    // Must be the same condition as in the counting loop, or the spans would not match the rows
    // written.
    if (a[k].count <= 0) continue;
    if (!open) std::fputs("<tr>\n", f);
    // A reference, so that setting it below marks the right one of the two flags and the access
    // type is not repeated on the next row of that type.
    bool& written = kKinds[k].sync ? sync_written : async_written;
    if (!written)
      std::fprintf(f, "   <td class=center rowspan=%d>%s</td>\n", kKinds[k].sync ? sync_rows : rows - sync_rows,
                   kKinds[k].sync ? "Sync." : "Async.");
    written = true;
    // A kind can have accesses with no measured time; its rate is then shown as 0 instead of
    // dividing by zero.
    const double rate = a[k].seconds > 0 ? a[k].mb / a[k].seconds : 0.0;
    // avg_format must hold exactly one floating-point conversion. The count is above zero here
    // because of the skip at the top of the loop.
    const std::string avg = printf_text(avg_format, a[k].mb / double(a[k].count));
    std::fprintf(f,
                 "   <td class=center>%s</td>\n   <td class=right>%d</td>\n   <td class=right>%s</td>\n"
                 "   <td class=right>%.0f</td>\n</tr>\n",
                 kKinds[k].write ? "Write" : "Read", int(a[k].count), avg.c_str(), rate);
    open = false;
  }
}

// ------------------------------------------------------------ file systems

struct Fstab {
  std::array<std::string, 3> field;  // device, mount point, type
  // Goes on past 3 on lines with more fields, so it must be checked before it is used as an index
  // into field.
  int completed = 0;                 // fields ended on this line
  std::string current;               // the field being read
};

// The escaped copies are for the page only; the path given to the examiner is the unescaped mount
// point.
void file_system_row(FILE* f, const Fstab& line) {
  const std::string dev = html_escape(line.field[0]), mount = html_escape(line.field[1]),
                    type = html_escape(line.field[2]);
  // Only an absolute path is examined. An empty mount point fails this test too and gets the N/A
  // row.
  if (line.field[1].starts_with('/')) {
    // The examiner takes a writable buffer, so the path is copied into one of the full size it may
    // fill.
    char path[kPathLen] = {};
    std::snprintf(path, sizeof path, "%s", line.field[1].c_str());
    double free = 0, total = 0;
    uint64_t id = 0;
    // The first argument is null because the path is already known; examine does the reverse,
    // passing a variable name and getting the path back. A result of 0 means the figures were
    // filled in.
    if (io::dir_examiner()(nullptr, path, &free, &total, &id) == 0) {
      // A file system may report a total of 0, for which no percentage exists. Otherwise 50 free
      // of 200 gives "25".
      const std::string pct = total > 0 ? printf_text("%.0f", free * 100.0 / total) : "N/A";
      std::fprintf(f,
                   "<tr>\n   <td class=left>%s</td>\n   <td class=right>%llu</td>\n   <td class=left>%s</td>\n"
                   "   <td class=right>%s</td>\n   <td class=right>%.3f</td>\n   <td class=right>%.3f</td>\n"
                   "   <td class=center>%s</td>\n</tr>\n",
                   dev.c_str(), ull(id), mount.c_str(), type.c_str(), total, free, pct.c_str());
      return;
    }
  }
  // Not a directory (swap on "none"), or one that could not be examined.
  std::fprintf(f,
               "<tr>\n   <td class=left>%s</td>\n   <td class=right>N/A</td>\n   <td class=left>%s</td>\n"
               "   <td class=right>%s</td>\n   <td class=right>N/A</td>\n   <td class=right>N/A</td>\n"
               "   <td class=center>N/A</td>\n</tr>\n",
               dev.c_str(), mount.c_str(), type.c_str());
}

// A row needs at least a device and a mount point, so blank lines and single words are dropped, as
// are lines whose first field starts with '#'. The line is reset in either case, so nothing
// carries over into the next one.
void end_of_line(FILE* f, Fstab& line) {
  if (line.completed >= 2 && !line.field[0].starts_with('#')) file_system_row(f, line);
  line = Fstab{};
}

// Ends the current field; fields past the third are counted, not kept.
void end_of_field(Fstab& line) {
  // A run of several spaces, or spaces at the start or end of a line, leaves the current field
  // empty. Returning here keeps them from counting as fields.
  if (line.current.empty()) return;
  if (line.completed < 3) line.field[size_t(line.completed)] = line.current;
  ++line.completed;
  line.current.clear();
}

void file_systems(FILE* f) {
  FILE* in = std::fopen(g_fstab.c_str(), "r");
  // Without the file the table is left out and the reason goes to the standard output unit; the
  // caller carries on with the rest of the page.
  if (in == nullptr) {
    unit_printf(kUnitStdout, "zyk__htmlDisks: %lld = fopen(%p, %s,\"r\")\n", -1LL, static_cast<void*>(nullptr),
                g_fstab.c_str());
    unit_printf(kUnitStdout, "zyk__htmlDisks: Could not open %s\n", g_fstab.c_str());
    return;
  }
  std::fprintf(f,
               "<table class=border>\n<caption>File System on %s</caption>\n<tr>\n   <th class=center>Device</th>\n"
               "   <th class=center>Unique ID</th>\n   <th class=center>Mount Point</th>\n"
               "   <th class=center>File Sys.</th>\n   <th class=center>Total GB</th>\n"
               "   <th class=center>Free GB</th>\n   <th class=center>%% Free</th>\n</tr>\n",
               html_escape(zykrpt_.hostName).c_str());
  Fstab line;
  // The character is kept as an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') {
      // The last field of a line has no space after it and is still in current, so it must be
      // ended before the line is judged.
      end_of_field(line);
      end_of_line(f, line);
    } else if (c == ' ') {
      end_of_field(line);
    } else {
      line.current += char(c);
      // Tested after each character, so a field never grows past 255 characters. Reaching that
      // length ends the reading, while the rows already written stay in the table.
      if (line.current.size() >= kFieldLen - 1) {
        // Longer than its buffer: the rest of the file is not read.
        for (int i = 0; i < std::min(line.completed, 3); ++i)
          unit_printf(kUnitStdout, "   Field %d = %s\n", i, line.field[size_t(i)].c_str());
        unit_printf(kUnitStdout, "   Field %d = %s\n", line.completed, line.current.c_str());
        unit_printf(kUnitStdout, "zyk__htmlDisks: Ending table.\n");
        // Emptied so that the two calls after the loop find no fields and write no row for the
        // line that was cut off.
        line = Fstab{};
        break;
      }
    }
  }
  // Completes a last line that has no newline. If the file ended in a newline the line is already
  // empty and both calls do nothing.
  end_of_field(line);
  end_of_line(f, line);
  std::fputs("</table>\n", f);
  if (std::fclose(in) != 0) unit_printf(kUnitStdout, "zyk__htmlDisks: Error closing file for %s\n", g_fstab.c_str());
}

// ------------------------------------------------------------ directories

int64_t striping_code() { return ipar(P::NUMIOQ) * 100 + ipar(P::NUMSTP) * 10 + ipar(P::NUMVOL) - 111; }

// free and total mean something only when ok is set; directory_cells shows N/A in their place
// otherwise.
struct Directory {
  bool ok = false;
  std::string path;
  double free = 0, total = 0;
};

// Looks a directory up by its variable name. The examiner writes the path into the buffer, which
// starts zeroed so that it reads as an empty string if nothing is written.
Directory examine(const char* variable) {
  Directory d;
  char path[kPathLen] = {};
  uint64_t id = 0;
  d.ok = io::dir_examiner()(variable, path, &d.free, &d.total, &id) == 0;
  d.path = path;
  return d;
}

// Returns the three leading cells of a row in the order of the table's headings: name with path,
// free over total, and percentage free. group spans them over the directory's access rows.
std::vector<std::string> directory_cells(const std::string& name, const Directory& d) {
  if (!d.ok) return {html_escape(name) + "<br />N/A", "N/A", "N/A"};
  const std::string pct = d.total > 0 ? printf_text("%.0f", d.free * 100.0 / d.total) : "N/A";
  return {name + "<br />" + html_escape(d.path), printf_text("%.3f<br>%.3f", d.free, d.total), pct};
}

// Takes the unstriped directory already examined by the page's entry point, which had to look at
// it to decide whether there are disks to show.
void directories(FILE* f, const Directory& unstriped) {
  // Written with fputs, so the single % in the "% Available" heading is plain text; fprintf would
  // need it doubled.
  std::fputs("<div id=\"diskDirectory\">\n<table class=border>\n<caption>Disks used by <span class=zyk>ZYK</span></caption>\n"
             "<tr>\n   <th class=center><span class=zyk>ZYK</span> Directory<br>Mount Point</th>\n"
             "   <th class=center>Free GBytes<br />Total GBytes</th>\n   <th class=center>% Available</th>\n"
             "   <th class=center>Access<br />Type</th>\n   <th class=center>Direction</th>\n"
             "   <th class=center>Number<br />Accesses</th>\n   <th class=center>Avg. Transfer<br />(MBytes)</th>\n"
             "   <th class=center>Performance<br />(MB/Sec.)</th>\n</tr>\n",
             f);
  std::vector<std::string> first = directory_cells("ZYKDISK", unstriped);
  first[0] = "ZYKDISK<br>" + html_escape(unstriped.path);
  group(f, first, channel_accesses(0), "%.0f");
  // The code is 0 when all three parameters are 1, as 100 + 10 + 1 - 111 = 0, and the unstriped
  // directory is then the only one. With NUMIOQ at 2 and the others at 1 it is 100, and the
  // striped directories are listed.
  if (striping_code() > 0) {
    const int64_t nq = ipar(P::NUMIOQ), ns = ipar(P::NUMSTP);
    for (int64_t i = 0; i < nq; ++i)
      for (int64_t j = 0; j < ns; ++j) {
        // This is both the name shown and the variable examined. The last digit stays 0, so one
        // directory is listed for each pair of i and j.
        const std::string name = printf_text("ZYKDISK%d%d%d", int(i), int(j), 0);
        // Channel 0 belongs to the unstriped directory, hence the 1. With ns = 4, i = 1 and j = 2
        // the channel is 1 + 4 + 2 = 7.
        const int64_t c = 1 + i * ns + j;
        // There are counters for dr8::CHANNELS channels only. A directory beyond them is still
        // listed, with its space and one row of empty access cells.
        const Accesses a = c < dr8::CHANNELS ? channel_accesses(int(c)) : Accesses{};
        group(f, directory_cells(name, examine(name.c_str())), a, "%.3f");
      }
  }
  std::fputs("</table>\n</div>\n", f);
}

// ------------------------------------------------------------- I/O threads

std::string io_range(int64_t b) {
  const int64_t maxcpu = ipar(P::MAXCPU), c = zykcpu.cores_per_socket;
  // The full range from 0 to maxcpu - 1 stands for a negative binding, which is also what
  // io_threads passes for a thread without a binding slot.
  int64_t first = 0, last = maxcpu - 1;
  // From 256 up, the binding names one CPU, so 259 gives "3 - 3". Below that it names a block of c
  // CPUs: with c = 8, a binding of 2 gives "16 - 23".
  if (b >= 256)
    first = last = b - 256;
  else if (b >= 0)
    first = c * b, last = c * b + c - 1;
  return printf_text("%d - %d", int(first), int(last));
}

// The texts are written unescaped, as the parent's PID cell contains a line break tag. Callers
// must pass only text that is fit for the page.
void thread_row(FILE* f, const std::string& dir, const std::string& queue, const std::string& stripe,
                const std::string& pid, const std::string& range) {
  std::fprintf(f,
               "<tr>\n   <td class=center>%s</td>\n   <td class=center>%s</td>\n   <td class=center>%s</td>\n"
               "   <td class=center>%s</td>\n   <td class=center>%s</td>\n</tr>\n",
               dir.c_str(), queue.c_str(), stripe.c_str(), pid.c_str(), range.c_str());
}

void io_threads(FILE* f) {
  // Returns before any output, so the page has no table at all when the word is not positive.
  if (zykdat_[dat::IORUN] <= 0) return;
  std::fputs("<div id=\"diskFileType\">\n<table class=border>\n<caption><span class=zyk>ZYK</span> I/O Threads</caption>\n"
             "<tr>\n   <th class=center><span class=zyk>ZYK</span> Directory</th>\n   <th class=center>Queue</th>\n"
             "   <th class=center>Stripe</th>\n   <th class=center>PID</th>\n   <th class=center>CPUs Used</th>\n</tr>\n",
             f);
  // I/O thread k (from 0) keeps its id and binding in slot k + 1.
  auto pid = [](int64_t k) { return printf_text("%lld", ll(zykdat_[dat::IOPID + k + 1])); };
  // Threads beyond the binding slots get -1, which io_range shows as all CPUs, so the lookup stays
  // within its slots.
  auto binding = [](int64_t k) {
    return k < dat::IO_BINDING_MAX ? zykdat_[dat::IO_BINDING + k + 1] : int64_t(-1);
  };
  if (striping_code() > 0) {
    // The calling process comes first as the parent, with its own id and binding, ahead of the I/O
    // threads.
    thread_row(f, "ZYKDISK", "N/A", "N/A", printf_text("Parent<br>%lld", ll(zykdat_[dat::CPUPID + 1])),
               io_range(zykdat_[dat::CPU_BINDING]));
    const int64_t nq = ipar(P::NUMIOQ), ns = ipar(P::NUMSTP);
    for (int64_t i = 0; i < nq; ++i)
      for (int64_t j = 0; j < ns; ++j) {
        // The same numbering as the channels in directories, less the 1 that the unstriped
        // directory takes there.
        const int64_t k = i * ns + j;
        thread_row(f, printf_text("ZYKDISK%1d%1d*", int(i), int(j)), printf_text("%d", int(i)),
                   printf_text("%d", int(j)), pid(k), io_range(binding(k)));
      }
  } else {
    std::string range = printf_text("%d - %d", 0, int(ipar(P::MAXCPU) - 1));
    // The stored CPU numbers count from 1 and the page counts from 0, so a stored 1 and 8 are
    // shown as "0 - 7". Without a positive binding the full range set above stands.
    if (binding(0) > 0)
      range = printf_text("%d - %d", int(zykdat_[dat::IO_CPU_FIRST] - 1), int(zykdat_[dat::IO_CPU_LAST] - 1));
    thread_row(f, "ZYKDISK", "N/A", "N/A", pid(0), range);
  }
  std::fputs("</table>\n</div>\n", f);
}

// ------------------------------------------------------- by type, overall

void overall(FILE* f, const Accesses& sum) {
  Zykrpt& r = zykrpt_;
  // A kind with no time keeps the rate diskRate already held, and the table below shows that
  // value, so a zero total can stand beside an earlier rate.
  for (int k = 0; k < 4; ++k)
    if (sum[k].seconds > 0) r.diskRate[kKinds[k].rate] = sum[k].mb / sum[k].seconds;
  std::fputs("<div id=\"diskPerformance\">\n<table class=border>\n<caption>Overall Disk Performance</caption>\n<tr>\n"
             "   <th class=center colspan=2 rowspan=2>Transfer Type</th>\n   <th class=center colspan=2>Total</th>\n"
             "   <th class=center rowspan=2>Overall<br>MBytes/Sec</th>\n</tr>\n"
             "<tr>\n   <th class=center>MBytes</th>\n   <th class=center>Time(Sec.)</th>\n</tr>\n",
             f);
  // Positions in kKinds. Each pair shares an access type, which the two-row cell written at even i
  // relies on.
  constexpr int kOrder[4] = {2, 3, 0, 1};  // asynchronous read, write, then synchronous
  for (int i = 0; i < 4; ++i) {
    const int k = kOrder[i];
    std::fputs("<tr>\n", f);
    if (i % 2 == 0) std::fprintf(f, "   <th class=center rowspan=2>%s</th>\n", kKinds[k].sync ? "Sync." : "Async.");
    std::fprintf(f,
                 "   <td class=center>%s</td>\n   <td class=right>%.0f</td>\n   <td class=right>%.0f</td>\n"
                 "   <td class=right>%.0f</td>\n</tr>\n",
                 kKinds[k].write ? "Write" : "Read", sum[k].mb, sum[k].seconds, r.diskRate[kKinds[k].rate]);
  }
  std::fputs("</table>\n</div>\n", f);
}

void by_type(FILE* f) {
  // The member defaults set all four totals to zero, so the first addition is sound.
  Accesses sum;
  bool any = false;
  for (int t = 1; t <= 8; ++t) {
    const Accesses a = type_accesses(t);
    if (!any_access(a)) continue;
    // The heading waits for the first type with accesses, so a run without transfers gets the
    // message below and no empty table.
    if (!any)
      std::fputs("<div id=\"diskFileType\">\n<table class=border>\n<caption>Disk Performance by File Type</caption>\n"
                 "<tr>\n   <th class=center colspan=3>File Type</th>\n   <th class=center>Number<br />Accesses</th>\n"
                 "   <th class=center>Avg. Transfer<br />(MBytes)</th>\n"
                 "   <th class=center>Performance<br />(MB/Sec.)</th>\n</tr>\n",
                 f);
    any = true;
    // Label, access type and direction are three cells, which together sit under the "File Type"
    // heading of three columns.
    group(f, {file_type_label(t)}, a, "%.0f");
    // The overall figures are sums over the file types, not over the directory channels.
    for (int k = 0; k < 4; ++k) sum[k].mb += a[k].mb, sum[k].seconds += a[k].seconds, sum[k].count += a[k].count;
  }
  // Returns without calling overall, so diskRate is left untouched when nothing was transferred.
  if (!any) {
    std::fputs("<h2>No transfers performed</h2>\n", f);
    return;
  }
  std::fputs("</table>\n</div>\n", f);
  overall(f, sum);
}

}  // namespace

// Shared with the Files page. A number outside 0 to 10 gets the label of type 0, and the text
// returned is static, so callers may keep the pointer.
const char* file_type_label(int64_t type) {
  static constexpr const char* kLabels[11] = {"UNK.", "[AL]", "[D]",  "[AU]", "SEG.", "{X}",
                                              "[Si]", "IEQE", "[Vi]", "PAGE", "ZERO"};
  return type >= 0 && type <= 10 ? kLabels[type] : kLabels[0];
}

// A null path restores the default.
void set_fstab_path(const char* path) { g_fstab = path != nullptr ? path : kDefaultFstab; }

}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmldisks_() {
  PageScope scope(page::DISKS);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"disks\">\n", f);
  // Comes before the disk check, so the file systems are shown even when no disks are defined.
  file_systems(f);
  const Directory unstriped = examine("ZYKDISK");
  // A directory that was examined but reports a total of 0 is treated like one that could not be.
  // This path closes the division itself and leaves diskRate unchanged.
  if (!unstriped.ok || unstriped.total == 0) {
    std::fputs("<h2>No Disks Defined</h2>\n</div>\n", f);
    return;
  }
  directories(f, unstriped);
  io_threads(f);
  by_type(f);
  std::fputs("</div>\n", f);
}
