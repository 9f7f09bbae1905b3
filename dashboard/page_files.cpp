// The Files page: every open file of the file store with its unit, type,
// name, buffers or striped pieces and sizes. Writing it raises the largest
// high word written of each file type.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "io/store/file_util.hpp"
#include "io/stripes/stripe.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

// Bounds the length of a single table row.
constexpr int kMaxPieces = 100;  // pieces listed per striped file

// What the memory-kind word says of a unit's buffers: a count, none, in the
// pool, in the caller's memory. A value below those a unit can hold is
// reported and shown as it is.
std::string buffer_text(int64_t nbf) {
  // Positive values are buffer counts; 0 and the negatives down to -3 are codes with their own
  // words. So 4 gives "4", -2 gives "Incore", and -4 is reported and shown as "-4".
  if (nbf > 0) return printf_text("%d", int(nbf));
  if (nbf == 0) return "None";
  if (nbf == -1 || nbf == -2) return "Incore";
  if (nbf == -3) return "User's";
  unit_printf(kUnitStdout, "zyk__htmlFiles: Bad value of nbf=%d\n", int(nbf));
  return printf_text("%d", int(nbf));
}

// Opens the table, and is called once, just before the first unit listed. The seven columns here
// set the number of cells each kind of row must write.
void heading(FILE* f) {
  std::fputs("<table class=border>\n<caption>ZYK Open Files</caption>\n<tr>\n"
             "   <th class=center>ZYK<br>Unit</th>\n   <th class=center>File<br>Type</th>\n"
             "   <th class=center>Name,<br>Buffer<br>or Q:S:V</th>\n"
             "   <th class=center>File I.D.<br>or Address</th>\n"
             "   <th class=center>Extent<br>Size<br>(Words)</th>\n"
             "   <th class=center>Record<br>Length<br>(Words)</th>\n"
             "   <th class=center>Current Allocation<br>\nHigh Word Written<br>(Words)</th>\n</tr>\n",
             f);
}

void striped_row(FILE* f, int u, const char* label, const std::string& name) {
  const io::StripeSlot s = io::slot_of(u);
  // The three counts are held between 0 and STRIPE_MAX, so the loops cannot index past the slot's
  // pieces. A count of 0 gives a row without any pieces.
  const int64_t nq = std::clamp<int64_t>(s.nq(), 0, fil::STRIPE_MAX),
                ns = std::clamp<int64_t>(s.ns(), 0, fil::STRIPE_MAX),
                nv = std::clamp<int64_t>(s.nv(), 0, fil::STRIPE_MAX);
  std::string labels, fds;
  // Once kMaxPieces are listed the loops run on without adding any, and the row is still written
  // with its sizes.
  int pieces = 0;
  for (int64_t q = 0; q < nq; ++q)
    for (int64_t k = 0; k < ns; ++k)
      for (int64_t v = 0; v < nv; ++v) {
        if (s.fd(0, 0, v) <= 0 || pieces >= kMaxPieces) continue;
        ++pieces;
        // Label and descriptor are added together, one line each, so the nth line of one cell
        // belongs to the nth line of the other. Aligning the row to the top keeps them level on
        // the page.
        labels += printf_text("   <br>Q%1d:S%1d:V%1d\n", int(q), int(k), int(v));
        fds += printf_text("   <br>%lld\n", ll(s.fd(q, k, v)));
      }
  std::fprintf(f,
               "<tr style=\"vertical-align:top\">\n   <td class=center>%d</td>\n   <td class=center>%s</td>\n"
               "   <td class=center>%s\n%s</td>\n   <td class=center>\n%s</td>\n   <td class=center>%lld</td>\n"
               "   <td class=center>%lld</td>\n   <td class=center>%.0f<br />%.0f</td>\n</tr>\n",
               u, label, name.c_str(), labels.c_str(), fds.c_str(), ll(fil_at(fil::EXTENT, u)),
               ll(fil_at(fil::LENREC, u)), fr8_at(fr8::ALLOCATED, u), fr8_at(fr8::HIGHWORD, u));
}

void unit_row(FILE* f, int u, int64_t t) {
  const char* label = file_type_label(t);
  // These two types show only their allocation; the cells between are left empty to keep the
  // columns in place. Returning here also keeps them out of the largest-file figures.
  if (t == ftype::PAGE || t == ftype::DEVZERO) {
    std::fprintf(f,
                 "<tr>\n   <td class=center>%d</td>\n   <td class=center>%s</td>\n   <td></td>\n   <td></td>\n"
                 "   <td></td>\n   <td></td>\n   <td class=center>%.0f</td>\n</tr>\n",
                 u, label, fr8_at(fr8::ALLOCATED, u));
    return;
  }
  const double high = fr8_at(fr8::HIGHWORD, u);
  // Only types 1 to 8 are tracked, with t as the offset of the slot. This comes before the striped
  // test, so striped files count as well.
  if (t >= 1 && t <= 8) {
    // A reference into the shared array, so the line below updates it. The value only rises: after
    // 500, a file with 300 leaves it at 500.
    double& largest = zykdr8_[dr8::LARGEST_FILE + t];
    largest = std::max(largest, high);
  }
  // File names come from outside the program and may hold characters with a meaning in HTML.
  const std::string name = html_escape(io::stored_name(u));
  if (io::striped(u)) {
    striped_row(f, u, label, name);
    return;
  }
  // Needed only here, as a striped file lists its pieces in this column instead of its buffers.
  const std::string buffers = buffer_text(fil_at(fil::MEMKIND, u));
  std::fprintf(f,
               "<tr>\n   <td class=center>%d</td>\n   <td class=center>%s</td>\n   <td class=center>%s<br>%s</td>\n"
               "   <td class=center>%llu</td>\n   <td class=center>%lld</td>\n   <td class=center>%lld</td>\n"
               "   <td class=center>%.0f<br />%.0f</td>\n</tr>\n",
               u, label, name.c_str(), buffers.c_str(), ull(fil_at(fil::BASE, u)), ll(fil_at(fil::EXTENT, u)),
               ll(fil_at(fil::LENREC, u)), fr8_at(fr8::ALLOCATED, u), high);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmlfiles_() {
  PageScope scope(page::FILES);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"files\">\n", f);
  bool listed = false;
  for (int u = 1; u <= kMaxUnits; ++u) {
    const int64_t t = io::abs_type(u);
    // Units of type 0 and raw devices get no row, and if no other unit is found the page shows its
    // message instead of a table.
    if (t == 0 || t == ftype::RAWDEV) continue;
    if (!listed) heading(f);
    listed = true;
    unit_row(f, u, t);
  }
  // The table's end tag is written only if heading opened the table.
  std::fputs(listed ? "</table>\n" : "<h2>No ZYK files opened</h2>\n", f);
  std::fputs("</div>\n", f);
}
