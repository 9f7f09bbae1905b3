// The library's operation codes as BLAS letters and printable names, and
// small numeric helpers.
#include <cmath>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace {

// Translates the library's operation codes into BLAS letters or printable names through four
// constant tables searched by find, and adds a few number and matrix checks. The letter routines
// end the run on a code without a letter, by way of illegal; the printable ones put an error text
// in the caller's field instead, except for the transpose code, which is checked first. The
// numeric helpers at the end do not use the tables.
struct Code {
  int64_t code;
  char letter;       // the BLAS character
  const char* name;  // the printable name
};

// ITRANS: no transpose, transpose, conjugate transpose, conjugate without
// transpose; 8-10 the same for block updates, 19 conjugate with scratch space.
constexpr Code kTrans[] = {{0, 'N', "N"},         {1, 'T', "T"},         {2, 'C', "C"},
                           {3, 'R', "CN"},        {8, 'N', "N_BLKUPD"},  {9, 'T', "T_BLKUPD"},
                           {10, 'C', "C_BLKUPD"}, {19, 'R', "CN_SCRATCH"}};
constexpr Code kSide[] = {{0, 'L', "L"}, {1, 'R', "R"}};
constexpr Code kUplo[] = {{0, 'L', "L"}, {1, 'U', "U"}};
// IDIAG 2 is the library's reciprocal diagonal, which the BLAS do not know.
constexpr Code kDiag[] = {{0, 'N', "N"}, {1, 'U', "U"}, {2, 0, "R"}};

template <size_t N>
const Code* find(const Code (&table)[N], int64_t code) {
  for (const Code& c : table)
    if (c.code == code) return &c;
  return nullptr;
}

long long ll(int64_t v) { return static_cast<long long>(v); }

// An illegal code: the message, the routine stack on the print unit, error BLAS.
[[noreturn]] void illegal(const char* message) {
  std::printf("%s\n", message);
  // Pushes the message out before the routine stack is written and the run ends, so that it is not
  // left in the buffer.
  std::fflush(stdout);
  int64_t lupr = zyk::ipar(zyk::P::LUPR);
  zyk__prtstk_(&lupr);
  zyk::fatal_error(zyk::err::BLAS);
}

template <size_t N>
void letter(const Code (&table)[N], int64_t code, char* ch, int64_t term, const char* routine,
            const char* what, bool with_node = false) {
  const Code* c = find(table, code);
  // A letter of 0 marks a code the library knows but BLAS does not; it is in the table for
  // printable and is refused here.
  if (c == nullptr || c->letter == 0) {
    char text[128];
    if (with_node)
      std::snprintf(text, sizeof text, "%s:%lld:Illegal value of %s=%lld", routine,
                    ll(zyk__mynode_()), what, ll(code));
    else
      std::snprintf(text, sizeof text, "%s: Illegal value of %s=%lld", routine, what, ll(code));
    // illegal does not return, so c is not null below this block.
    illegal(text);
  }
  ch[0] = c->letter;
  if (term != 0) ch[1] = '\0';
}

// TEXT gets at most 32 characters and a NUL.
template <size_t N>
void printable(const Code (&table)[N], int64_t code, char* text, int64_t* len, const char* what) {
  // 32 characters and the NUL. "Illegal value of iside=" takes 23 of them, which leaves 9 for the
  // number; snprintf cuts a longer one. The length is then taken with strlen, since snprintf would
  // return the uncut length.
  constexpr size_t kRoom = 33;
  const Code* c = find(table, code);
  if (c != nullptr)
    std::snprintf(text, kRoom, "%lld(%s)", ll(code), c->name);
  else
    std::snprintf(text, kRoom, "Illegal value of %s=%lld", what, ll(code));
  *len = int64_t(std::strlen(text));
  std::fflush(stdout);
}

}  // namespace

extern "C" {

void zyk__ctrans_(const int64_t* itrans, char* ch, const int64_t* term) {
  letter(kTrans, *itrans, ch, *term, "zyk__ctrans", "itrans", true);
}
void zyk__cside_(const int64_t* iside, char* ch, const int64_t* term) {
  letter(kSide, *iside, ch, *term, "zyk__cside", "iside");
}
void zyk__cuplo_(const int64_t* iuplo, char* ch, const int64_t* term) {
  letter(kUplo, *iuplo, ch, *term, "zyk__cuplo", "iuplo");
}
void zyk__cdiag_(const int64_t* idiag, char* ch, const int64_t* term) {
  // Prints the specific reason first; letter then finds the 0 in the table row and ends the run.
  if (*idiag == 2)
    std::printf("zyk__cdiag: idiag=ZYK_BLAS_RECIP is not supported by standard BLAS\n");
  letter(kDiag, *idiag, ch, *term, "zyk__cdiag", "idiag");
}

void zyk__ptrans_(const int64_t* itrans, char* text, int64_t* len) {
  // printable would merely store an error text for an unknown code, so the fatal check has to come
  // before it.
  if (find(kTrans, *itrans) == nullptr) {
    char msg[128];
    std::snprintf(msg, sizeof msg, " zyk__ptrans:%lld: Illegal value of itrans=%lld",
                  ll(zyk__mynode_()), ll(*itrans));
    illegal(msg);
  }
  printable(kTrans, *itrans, text, len, "itrans");
}
void zyk__pside_(const int64_t* iside, char* text, int64_t* len) {
  printable(kSide, *iside, text, len, "iside");
}
void zyk__puplo_(const int64_t* iuplo, char* text, int64_t* len) {
  printable(kUplo, *iuplo, text, len, "iuplo");
}
void zyk__pdiag_(const int64_t* idiag, char* text, int64_t* len) {
  printable(kDiag, *idiag, text, len, "idiag");
}

// A non-positive M has no multiples: VALUE stays, INCREMENT is 0.
void zyk__roundup_(int64_t* value, int64_t* increment, const int64_t* m, const char*) {
  *increment = 0;
  if (*m <= 0) return;
  const int64_t r = *value % *m;
  if (r == 0) return;
  // The remainder takes the sign of VALUE, so both cases move upwards. With M = 8, 13 leaves 5 and
  // adds 3 to give 16; -13 leaves -5 and adds 5 to give -8.
  const int64_t add = r > 0 ? *m - r : -r;
  int64_t up;
  // When the sum does not fit in 64 bits, VALUE keeps its old number and INCREMENT stays 0.
  if (__builtin_add_overflow(*value, add, &up)) return;
  *value = up;
  *increment = add;
}

int64_t zyk__power2(int64_t a) {
  const uint64_t u = uint64_t(a);
  // Keeps the lowest set bit: 12 is binary 1100 and gives 4. Unsigned arithmetic lets the negation
  // wrap, so the most negative number is handled without signed overflow.
  return int64_t(u & (~u + 1));
}

void zyk__printalign_(const uint64_t* value, const int64_t* minimum, const char* name) {
  // An address of 0 has modulus 0 and is therefore marked (*) for a positive minimum.
  const int64_t modulus = zyk__power2(int64_t(*value));
  std::printf("%s%-7s=%16lu has a modulus of %12lld, Minimum is %6lld\n",
              modulus < *minimum ? "(*)" : "   ", name, static_cast<unsigned long>(*value),
              ll(modulus), ll(*minimum));
}

void zyk__nanchk_(const double* x, const int64_t* ldx, const int64_t* m, const int64_t* n,
                  const int64_t* kind, int64_t* found) {
  *found = 0;
  const bool real = *kind == 1;
  // Counted in doubles: a complex element takes two, so its column stride doubles.
  const int64_t stride = real ? *ldx : 2 * *ldx;
  for (int64_t j = 1; j <= *n; ++j) {
    for (int64_t i = 1; i <= *m; ++i) {
      // For complex X with LDX 4, element (2,3) starts at 2 * 8 + 2 = 18: the real part is x[18],
      // the imaginary part x[19].
      const double* p = x + (j - 1) * stride + (real ? i - 1 : 2 * (i - 1));
      if (real) {
        // Real matrices print a line per element, NaN or not; complex ones print just the NaN
        // parts.
        std::printf(" nanchk: Checking x(%lld,%lld)=%f, &=%p\n", ll(i), ll(j), *p,
                    static_cast<const void*>(p));
        if (std::isnan(*p)) {
          std::printf(" NaN value=%f found at address %p in x(%lld,%lld)\n", *p,
                      static_cast<const void*>(p), ll(i), ll(j));
          *found = 1;
        }
        continue;
      }
      for (int part = 0; part < 2; ++part) {
        if (!std::isnan(p[part])) continue;
        std::printf(" NaN value=%f found at address %p in %s_x(%lld,%lld)\n", p[part],
                    static_cast<const void*>(p + part), part == 0 ? "Re" : "Im", ll(i), ll(j));
        *found = 1;
      }
    }
  }
}

}  // extern "C"
