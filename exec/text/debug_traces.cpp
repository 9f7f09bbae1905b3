#include "exec/text/debug_traces.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "exec/errors/error.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

using fmt::A;
using fmt::I;

constexpr std::string_view kNotStarted =
    "\n\n ZYK ERROR:\n    YOU DID NOT CALL ZYKINI AS THE FIRST ZYK CALL\n    Program exiting.\n\n";

// A character argument of passed length LEN: never read past LEN, and a C
// caller's NUL ends it early.
std::string_view passed(const char* text, size_t len) {
  return text == nullptr ? std::string_view() : std::string_view(text, strnlen(text, len));
}

// One record on the debug unit. Its status is not kept: the frame around it
// writes nothing on LUPR, only flushes it, and so returns 0.
int64_t debug_record(int entry, const std::string& record) {
  return run(entry, [&](RecordWriter&) { unit_write(debug_unit(), record + "\n"); });
}

}  // namespace
}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt60_() {
  // No flush and no check of the write: the fatal-error exit that follows
  // flushes every unit as it ends the process.
  const int64_t lu = print_unit();
  ipar(P::IOSTAT) = unit_printf(lu, "%.*s", int(kNotStarted.size()), kNotStarted.data());
  if (ipar(P::IERROR) == 0) zyk__eexit_();
  return 1;
}

int64_t zyk__prt67_(const char* name, const int64_t* node, const int64_t* istep, const char* a1,
                    const int64_t* i1, const char* a2, const int64_t* i2, const char* a3,
                    const int64_t* i3, const char* a4, const int64_t* i4, size_t name_len,
                    size_t a1_len, size_t a2_len, size_t a3_len, size_t a4_len) {
  const std::string record = concat(" ", A(passed(name, name_len)), ":", I(*node, 3), ": DO", I(*istep, 4),
                                    " ", A(passed(a1, a1_len)), "(", I(*i1, 5), ") = ",
                                    A(passed(a2, a2_len)), "(", I(*i2, 5), "),    ", A(passed(a3, a3_len)),
                                    "(", I(*i3, 5), "), ", A(passed(a4, a4_len)), "(", I(*i4, 5), ")");
  return debug_record(67, record);
}

int64_t zyk__prt68_(const char* name, const int64_t* irad, const int64_t* t, const int64_t* l,
                    const int64_t* r, const int64_t* n, const int64_t*, const int64_t* adr,
                    size_t name_len) {
  const std::string record = A(passed(name, name_len), 9) + ":RAD[" + I(*irad, 1) + "];Adr=" + I(*adr, 12) +
                             ";(T)=" + I(*t, 6) + ";(L)=" + I(*l, 6) + ";(R)=" + I(*r, 6) +
                             ";(N)=" + I(*n, 6);
  return debug_record(68, record);
}

int64_t zyk__prt74_() {
  const int64_t asked = ipar(P::MAXEVT);
  return run(74, [&](RecordWriter& out) {
    out.write({" Maximum number of GPU events being recorded" + I(asked, 4) + " exceeded maximum" +
               I(kMaxGpuEvents, 4)});
  });
}

}  // extern "C"
