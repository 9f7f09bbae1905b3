// The profile print: equation by equation its first row, and in the second
// form the blocked profile beside it, each page read down its columns.
#include <string>

#include "exec/text/concat.hpp"
#include "files/print_engine.hpp"
#include "files/window_prints.hpp"

namespace zyk::prints {
namespace {

int64_t print_profile(const int64_t* iprof1, const int64_t* iprof2, int64_t neq, int64_t mode) {
  const PrintSettings s = PrintSettings::now();
  const int64_t f = std::max<int64_t>(1, s.neqpr1);
  const int64_t g = std::min(neq, s.neqpr2);
  if (g < f) return 0;
  const bool blocked = mode != 1;
  // Entries per line count k NCHARI + 1 characters, though an entry of the
  // second form is 3 NCHARI + 2 wide.
  const int64_t k = blocked ? 3 : 2;
  const int64_t per_line = std::max<int64_t>(1, s.ncolpg / (k * s.nchari + 1));
  const bool no_profile = iprof1[0] == -1;  // full columns
  const std::string_view heading =
      blocked ? "EQUATION=INPUT PROFILE>OUTPUT PROFILE" : "EQUATION=PROFILE";
  PrintLines out;
  const auto head = [&](PrintLines& o) {
    o.separator(g - f >= s.nrowpg);
    o.line(heading);
    o.record("");
  };
  const auto entry = [&](int64_t e) {
    std::string text = s.label(e) + "=" + s.label(no_profile ? 1 : iprof1[e - 1]);
    if (blocked) text += concat(">", s.label(iprof2[e - 1]));
    return text;
  };
  down_the_columns(out, s, f, g, per_line, head, entry);
  return out.status();
}

}  // namespace
}  // namespace zyk::prints

extern "C" int64_t zyk__prtpro_(const int64_t* iprof1, const int64_t* iprof2, const int64_t* neq,
                                const int64_t* mode) {
  return zyk::prints::print_profile(iprof1, iprof2, *neq, *mode);
}
