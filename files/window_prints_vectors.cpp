// The vector print: vectors of equations under a numbered caption, each page
// read down its columns; and the print of a range of a vector file.
#include <complex>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/records/stream.hpp"
#include "exec/text/format.hpp"
#include "files/print_engine.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::prints {
namespace {

// The longest caption has 31 characters, so the resize to this length pads and does not cut; a
// longer new caption would lose its end.
constexpr int kCaptionLen = 32;
// The captions by code 1..18; codes 10, 17 and 18 have no text.
constexpr std::string_view kCaptions[] = {
    "BEFORE FORWARD REDUCTION.",
    "AFTER FORWARD REDUCTION.",
    "AFTER DIAGONAL SCALING.",
    "AFTER BACK-SUBSTITUTION.",
    "BEFORE MATRIX MULTIPLY.",
    "AFTER DIAGONAL MULTIPLICATION.",
    "AFTER MATRIX MULTIPLICATION.",
    "MATRIX DIAGONAL.",
    "DIAGONAL FACTOR RECIPROCALS.",
    "",
    "X-VECTORS.",
    "Y-VECTORS.",
    "AFTER F.R. IN PIVOTED ORDER",
    "Z-VECTORS.",
    "DIAGONALS BEFORE MULTIPLICATION",
    "DIAGONALS AFTER  MULTIPLICATION",
    "",
    "",
};
constexpr int64_t kCaptionCount = int64_t(std::size(kCaptions));

// Prints each vector through down_the_columns under its own heading. A caption code out of range,
// an empty vector range or an empty equation range prints nothing and returns 0, just as a
// successful print does.
int64_t print_vectors(const double* a, int64_t idtype, int64_t ieq1, int64_t ieql, int64_t iv1,
                      int64_t iv2, int64_t neq, int64_t icap) {
  if (icap < 1 || icap > kCaptionCount || iv1 > iv2) return 0;
  const PrintSettings s = PrintSettings::now();
  const int64_t f = std::max(s.neqpr1, ieq1);
  // The last equation is the least of three limits: with IEQ1 = 1, NEQ = 100, IEQL = 120 and print
  // limits 10..50, equations 10..50 are printed.
  const int64_t g = std::min({ieq1 + neq - 1, ieql, s.neqpr2});
  if (g < f) return 0;
  const bool complex = idtype != 1;
  const int w = s.value_width(complex);
  // Each entry takes a label and a value: 132 characters with an 8-character label and a
  // 13-character value give 132 / 21 = 6. The inner bound prevents division by zero, the outer one
  // keeps at least one entry a line.
  const int64_t per_line = std::max<int64_t>(1, s.ncolpg / std::max(s.nchari + w, 1));
  std::string caption(kCaptions[icap - 1]);
  caption.resize(kCaptionLen, ' ');
  // Vectors lie a full stored length apart, however few equations are printed; using neq here
  // would misplace every vector after the first.
  const int64_t length = ieql - ieq1 + 1;
  PrintLines out;
  for (int64_t i = iv1; i <= iv2; ++i) {
    // For complex vectors of length 100 with IV1 = 3, vector 5 starts 2 * 2 * 100 = 400 doubles
    // after A.
    const double* v = a + (complex ? 2 : 1) * (i - iv1) * length;
    const auto head = [&](PrintLines& o) {
      o.separator(g - f >= s.nrowpg);
      o.line("VECTOR(" + fmt::I(i, 5) + ") " + caption);
    };
    const auto entry = [&](int64_t e) {
      // Equation numbers label the entry, but storage starts at IEQ1, so the index is taken
      // relative to it.
      const int64_t k = e - ieq1;
      return s.label(e) + (complex ? s.cplx({v[2 * k], v[2 * k + 1]}, w) : s.real(v[k], w));
    };
    if (!down_the_columns(out, s, f, g, per_line, head, entry)) return out.status();
  }
  out.line("");
  return out.status();
}

// The double-buffered read stream of zykprv_, released on every return.
class VectorStream {
 public:
  ~VectorStream() {
    // Nothing is released unless the buffer setup succeeded.
    if (!set_) return;
    // The release's own system calls do not replace the status of a failed
    // write or read in IOSTAT.
    const int64_t status = system_status();
    zyk__bufclr_(ctrl_);
    set_system_status(status);
  }
  // Records IV1..IVL of unit LU, LENREC words each; 0 or 1 as the stream.
  int64_t open(int64_t lu, int64_t lenrec, bool complex, int64_t iv1, int64_t ivl) {
    const int64_t kind = complex ? 2 : 1, one = 1, two = 2, stripe = 0, none = 0;
    int64_t nrec = 0, mem = 0;
    if (zyk__bufset_(&kind, &lenrec, &one, &nrec, &two, &stripe, ctrl_, &mem, "VECTORS", 7) != 0)
      return 1;
    // Set before the first read starts, so that a failure there still releases the buffers.
    set_ = true;
    zyk__filset_(&none, &lu, &none, &iv1, &iv1, &ivl, &one, &one, ctrl_);
    return zyk__asynio_(ctrl_, &mem);  // starts the first read
  }
  // The next record, once it has been read; nullptr after a failed read.
  const double* next() {
    int64_t mem = 0;
    if (zyk__asynio_(ctrl_, &mem) != 0) return nullptr;
    // The read hands back a position in the pool, not an address, so it is converted here. The
    // caller prints the record before it asks for the next.
    return reinterpret_cast<const double*>(pool_word(mem));
  }

 private:
  int64_t ctrl_[stream::WORDS] = {};
  bool set_ = false;
};

// 0, or 1 after an error (NERROR set).
int64_t print_vector_file(const int64_t* lux, int64_t iv1, int64_t nv, int64_t icap) {
  // An empty request succeeds before the range check, whatever IV1 holds.
  if (nv <= 0) return 0;
  const int64_t lu = lux[lux::UNIT], neq = lux[lux::NUMEQ], lenrec = lux[lux::LENREC];
  const int64_t idtype = lux[lux::DTYPE];
  const int64_t ivl = iv1 + nv - 1;
  // Checked before any data is touched: IV1 = 3 with NV = 4 ends at vector 6, which the file must
  // have.
  if (iv1 < 1 || ivl > lux[lux::NUMVEC]) {
    return raise_error(err::MAXVEC, {lu, lux[lux::NUMVEC], ivl});
  }
  const bool complex = idtype != 1;
  // Record lengths count words and a complex entry takes two, so 200 words hold 100 entries.
  const int64_t entries = complex ? lenrec / 2 : lenrec;
  if (files::held_in_memory(lu)) {
    // Records of a file held in memory follow each other, so one call prints the whole range; the
    // record length passed as the last equation gives the step between them.
    const auto* a =
        reinterpret_cast<const double*>(pool_word(files::memory_base(lu) + (iv1 - 1) * lenrec));
    return print_vectors(a, idtype, 1, entries, iv1, ivl, neq, icap);
  }
  // Declared outside the loop so that its destructor runs on the early returns as well.
  VectorStream in;
  if (in.open(lu, lenrec, complex, iv1, ivl) != 0) return 1;
  for (int64_t i = iv1; i <= ivl; ++i) {
    const double* v = in.next();
    // One vector per call, numbered i; a failed read or a failed write ends the print.
    if (v == nullptr || print_vectors(v, idtype, 1, entries, i, i, neq, icap) != 0) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace zyk::prints

using namespace zyk;
using namespace zyk::prints;

extern "C" {

int64_t zyk__prtvec_(const double* a, const int64_t* idtype, const int64_t* ieq1,
                     const int64_t* ieql, const int64_t* iv1, const int64_t* iv2,
                     const int64_t* neq, const int64_t* icap) {
  return print_vectors(a, *idtype, *ieq1, *ieql, *iv1, *iv2, *neq, *icap);
}

int64_t zyk__prtvecc_(const double* a, const int64_t* idtype, const int64_t* ieq1,
                      const int64_t* ieql, const int64_t* iv1, const int64_t* iv2,
                      const int64_t* neq, const int64_t* icap) {
  return print_vectors(a, *idtype, *ieq1, *ieql, *iv1, *iv2, *neq, *icap);
}

void zykprv_(const int64_t* lux, const int64_t* iv1, const int64_t* nv, const int64_t* icap) {
  user_print(rid::ZYKPRV, [&] {
    files::echo({zyk__locimd_(lux), *iv1, *nv, *icap});
    // The list is checked before print_vector_file takes unit, sizes and type from it. The cast
    // gives both returns of the lambda the same type, which its deduced return type requires.
    if (files::check_vector_list(lux, {1}) != 0) return int64_t(1);
    return print_vector_file(lux, *iv1, *nv, *icap);
  });
}

}  // extern "C"
