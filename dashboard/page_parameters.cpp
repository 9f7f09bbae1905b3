// The Parameters page: the parameters whose value differs from the default,
// the share of aligned matrix multiplies, and suggested tuning values.
#include <cmath>
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// Integer parameters past the first 151 are state words, not settings.
constexpr int kShownIntParams = 151;

// Reads a fixed-width field that may be padded with blanks or ended early by a NUL. "NSUPD " gives
// "NSUPD", and a field of blanks gives an empty string.
std::string field(int at, int n) {
  const char* s = chr_at(at);
  size_t len = strnlen(s, size_t(n));
  while (len > 0 && s[len - 1] == ' ') --len;
  return std::string(s, len);
}

// The name cell: the name linked to its manual page when it has one.
std::string name_cell(const std::string& name, const std::string& page) {
  // Nothing is escaped here, so both strings must be plain parameter and page names.
  return "   <td class=left>" + (page.empty() ? name : manual_link("par", page, name)) + "</td>\n";
}

// Parameter numbers start at 1 and the names are packed six characters apart: number 3 starts at
// offset 12.
std::string int_name(int k) { return field(chr::INAMES + 6 * (k - 1), 6); }
// Page names lie seven apart but only six characters are read, so number 3 starts at offset 14.
// Using the stride of int_name here would shift every later name.
std::string int_page(int k) { return field(chr::ILOWER + 7 * (k - 1), 6); }

void changed_parameters(FILE* f) {
  std::fputs("<table class=border>\n<caption>Changed ZYK Parameters</caption>\n<tr>\n"
             "   <th class=left>Parameter</th>\n   <th class=center>Default Value</th>\n"
             "   <th class=center>Current Value</th>\n</tr>\n",
             f);
  for (const IntParamRow& r : kIntParams) {
    // Leaving the loop, not just skipping the row, relies on kIntParams being in ascending order
    // of k.
    if (r.k > kShownIntParams) break;
    // The defaults are stored from index 0 while the parameter numbers start at 1, hence the minus
    // one. The real parameters below do the same.
    const int64_t dflt = zyki8_[i8::DEFAULTS + r.k - 1], cur = ipar(r.k);
    if (cur == dflt) continue;
    std::fprintf(f, "<tr>\n%s   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n</tr>\n",
                 name_cell(int_name(r.k), int_page(r.k)).c_str(), static_cast<long long>(dflt),
                 static_cast<long long>(cur));
  }
  for (const RealParamRow& r : kRealParams) {
    const double dflt = zykr8_[r8::DEFAULTS + r.k - 1], cur = rpar(r.k);
    if (cur == dflt) continue;  // a NaN differs from everything
    char d[40], c[40];
    // Keeps the common default of zero short. The current value has no such case, so a zero there
    // appears in exponent form.
    if (dflt == 0.0)
      std::snprintf(d, sizeof d, "0");
    else
      std::snprintf(d, sizeof d, "%22.15e", dflt);
    std::snprintf(c, sizeof c, "%22.15e", cur);
    std::fprintf(f, "<tr>\n%s   <td class=right>%s</td>\n   <td class=right>%s</td>\n</tr>\n",
                 name_cell(field(chr::RNAMES + 6 * (r.k - 1), 6), field(chr::RLOWER + 7 * (r.k - 1), 6)).c_str(),
                 d, c);
  }
  std::fputs("</table>\n", f);
}

void aligned_share(FILE* f) {
  const double aligned = rpar(R::OPSALN), unaligned = rpar(R::OPSUNA);
  // With no multiplies counted the line is left out, which also avoids dividing zero by zero. 30
  // aligned and 10 unaligned give 75.0%.
  if (aligned + unaligned > 0)
    std::fprintf(f, "%.1f%% of matrix multiplies performed with aligned data.\n",
                 aligned * 100.0 / (unaligned + aligned));
}

// The CPU shares the run settled on (kind 1 multiply, 2 triangular solve,
// 3 triangle-of-product multiply), as the whole percent the drivers use.
int64_t run_share(int kind) {
  // The fraction is cut, not rounded: 0.875 becomes 87.5 and then 87.
  return static_cast<int64_t>(std::trunc(zykdr8_[dr8::CPURAT + kind - 1] * 100.0));
}

void tuning(FILE* f) {
  std::fputs("<table class=border>\n<caption>Suggested Tuning Values</caption>\n<tr>\n"
             "   <th class=left>Parameter</th>\n   <th class=center>Current Value</th>\n"
             "   <th class=center>Suggested Value</th>\n</tr>\n",
             f);
  // The order must match the kinds of run_share: index 0 is multiply, 1 triangular solve, 2
  // triangle-of-product multiply. A swap would suggest one operation's share for another's
  // parameter.
  const int params[3] = {P::IMMPCT, P::ITRPCT, P::ITMPCT};
  for (int kind = 1; kind <= 3; ++kind) {
    const int k = params[kind - 1];
    const int64_t run = run_share(kind);
    // A share below one percent is cut to 0 and so also gives no suggestion. A value equal to the
    // current one has nothing to suggest.
    if (run <= 0 || run == ipar(k)) continue;
    std::fprintf(f,
                 "<tr>\n   <td class=left>%s   </td>\n   <td class=right>%lld</td>\n"
                 "   <td class=right>%lld</td>\n</tr>\n",
                 manual_link("par", int_page(k), int_name(k)).c_str(), static_cast<long long>(ipar(k)),
                 static_cast<long long>(run));
  }
  std::fputs("</table>\n", f);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmlparameters_() {
  PageScope scope(page::PARAMETERS);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"parameters\">\n", f);
  // Both tables write their headings even when no row follows, so an untouched run shows them
  // empty.
  changed_parameters(f);
  aligned_share(f);
  tuning(f);
  std::fputs("</div>\n", f);
}
