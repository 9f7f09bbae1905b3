// Explanations of the fatal-error exit that show file tables, memory figures,
// pivots and buffer tables.
#include <cmath>
#include <string>

#include "exec/errors/error_report.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"
#include "zykerr.hpp"

namespace zyk {
namespace {

using fmt::I;

// Turns the numbered detail words behind an error into labelled lines on an ErrorReport. What a
// word means depends on the error number and sometimes on another word, so each explain function
// reads dword and rword by its own layout. The file and wait explanations go on to the unit tables
// through unit_facts, and the buffer explanation goes on to the memory pool. Numbers taken from
// detail words are range-checked before they index a table or the pool, since the run is already
// failing when they are printed.
constexpr const char* kUnitLabel = "ZYK UNIT NUMBER.......................=";
constexpr const char* kTypeLabel = "FILE TYPE.............................=";
constexpr const char* kDescLabel = "FILE DESCRIPTOR.......................=";
constexpr const char* kFileAddress = "FILE ADDRESS (WORDS)..................=";
constexpr const char* kWords = "NUMBER OF WORDS TO TRANSFER...........=";

// The names of the file types 0 to 9.
constexpr const char* kFileTypes[10] = {
    "UNKNOWN           ", "[AL] OR [L]       ", "[D] OR [1/Uii]    ", "[AU] or [U]       ",
    "SEGMENT TABLE     ", "VECTOR            ", "MATRIX SUBMATRIX  ", "INTEGER SUBMATRIX ",
    "VECTOR SUBMATRIX  ", "ZYK PAGE FILE     "};

// What the file tables hold for unit U; a unit outside 1..4096 has no entry
// and shows as an unknown file.
struct UnitFacts {
  // These defaults are the complete answer for a unit without an entry: descriptor 0, type UNKNOWN
  // and zero sizes.
  int64_t descriptor = 0;
  const char* type = kFileTypes[0];
  double high = 0.0, allocated = 0.0;
};

UnitFacts unit_facts(int64_t u) {
  UnitFacts f;
  // The test is made on the 64-bit value, before the narrowing to int, so a huge number cannot
  // wrap into a valid unit.
  if (u < 1 || u > kMaxUnits) return f;
  const int unit = int(u);
  const int64_t t = fil_at(fil::TYPE, unit);
  // A negative type is named by its magnitude, so -6 shows as MATRIX SUBMATRIX. Negating in
  // unsigned arithmetic keeps the most negative int64_t from overflowing; its magnitude then fails
  // the test against 9 and shows as UNKNOWN.
  const uint64_t mag = t < 0 ? uint64_t(0) - uint64_t(t) : uint64_t(t);
  f.descriptor = fil_at(fil::BASE, unit);
  f.type = mag <= 9 ? kFileTypes[mag] : kFileTypes[0];
  f.high = fr8_at(fr8::HIGHWORD, unit);
  f.allocated = fr8_at(fr8::ALLOCATED, unit);
  return f;
}

// The largest power of two that divides X, at most 2**32 (X = 0 gives 2**32).
int64_t multiple_of(int64_t x) {
  constexpr int64_t kCap = int64_t(1) << 32;
  const uint64_t u = uint64_t(x);
  // In two's complement, ~u + 1 is -u, and u & -u keeps only the lowest set bit: 24 gives 8, and
  // so does -24. Zero gives 0, which the next line turns into the cap.
  const uint64_t low = u & (~u + 1);
  return (low == 0 || low > uint64_t(kCap)) ? kCap : int64_t(low);
}

struct Scalar {
  double re, im;
  bool complex;
  // hypot avoids the overflow or underflow that squaring very large or very small parts could
  // cause.
  double abs() const { return complex ? std::hypot(re, im) : std::fabs(re); }
};

void scalar_line(ErrorReport& r, const char* label, const Scalar& v) {
  if (v.complex) r.exponent_pair(label, v.re, v.im);
  else r.exponent(label, v.re);
}

// COMPUTATION LOST n BITS OF PRECISION, n = log2 of the ratio; a ratio that
// is not a positive finite number (a zero pivot) shows as asterisks.
void lost_bits(ErrorReport& r, double ratio) {
  std::string n(5, '*');
  // The factor is 1/log10(2), which turns a decimal logarithm into bits. The cast drops the
  // fraction: a ratio of 1e6 gives 19.93 and shows as 19. A ratio below 1 gives a negative or zero
  // count.
  if (std::isfinite(ratio) && ratio > 0) n = I(int64_t(std::log10(ratio) * 3.321928094887362), 5);
  r.title("COMPUTATION LOST" + n + " BITS OF PRECISION");
}

}  // namespace

void explain_file_error(ErrorReport& r, int64_t nerr) {
  const int64_t u = dword(1);
  // For a read or write, a negative unit ends the explanation before even the title; other errors
  // go on with the defaults of unit_facts.
  if ((nerr == err::WRITE || nerr == err::READ) && u < 0) return;
  const UnitFacts f = unit_facts(u);
  r.title(error_title(int(nerr)));
  r.value(kUnitLabel, u, 20);
  r.text(kTypeLabel, f.type);
  r.value(kDescLabel, f.descriptor, 20);
  r.fixed("HIGHEST ADDRESS WRITTEN...............=", f.high, 21);
  // This case must leave before the READ branch below, because words 2 and 3 hold an equation and
  // a vector here, while that branch prints word 3 as a memory address.
  if (nerr == err::READ && dword(5) == readerr::NOT_FINITE) {
    // No transfer failed: the values read cannot be a factor.
    r.raw("     SOLUTION VALUE NOT A FINITE NUMBER: THE FACTOR READ IS DAMAGED.");
    r.value("EQUATION..............................=", dword(2), 20);
    r.value("VECTOR................................=", dword(3), 20);
    return;
  }
  if (nerr == err::WRITE || nerr == err::EXTEND)
    r.fixed("FILE SPACE ALLOCATED..................=", f.allocated, 21);
  if (nerr == err::WRITE || nerr == err::READ || nerr == err::EXTEND) r.fixed(kFileAddress, rword(1), 21);
  if (nerr == err::WRITE) {
    r.value("MAIN DATA ADDRESS (WORDS).............=", dword(3), 20);
    r.value(kWords, dword(4), 20);
    if (dword(6) != 0) {
      r.raw("     ATTEMPT TO WRITE BEYOND END-OF-FILE.");
      r.raw("     FILE TYPE CANNOT BE EXTENDED.");
      r.raw("     RERUN WITH ZYK PARAMETER IXTEND SET");
      r.empty();
    }
  } else if (nerr == err::READ) {
    r.value("MAIN MEMORY ADDRESS (WORDS)...........=", dword(3), 20);
    r.value(kWords, dword(4), 20);
    if (dword(5) == -1) r.raw(" ERROR POSITIONING FILE TO REQUESTED ADDRESS");
  }
}

void explain_wait(ErrorReport& r) {
  const int64_t handle = dword(1);
  r.title(error_title(err::WAIT));
  r.value("TRANSACTION FLAG......................=", handle);
  if (dword(2) == 0) return;
  int buffer = 0, flag = 0;
  // First step of the lookup: find the buffer and flag whose slot holds the handle. The inner
  // break leaves only the loop over b; the test buffer == 0 then ends the outer one.
  for (int c = 1; c <= fil::PAGE_SLOTS && buffer == 0; ++c) {
    for (int b = 1; b <= 2; ++b) {
      // Each buffer has two adjacent handles, counted from buffer 1: buffer 1 uses offsets 2 and 3
      // from SLOT_IOHANDLE, buffer 2 uses 4 and 5.
      if (zykfil_[fil::SLOT_IOHANDLE + 2 * c + b - 1] == handle) {
        buffer = c;
        flag = b;
        break;
      }
    }
  }
  if (buffer == 0) return;
  r.value("BUFFER NUMBER.........................=", buffer);
  r.value("PROCESSING BUFFER FLAG................=", flag);
  for (int u = 1; u <= kMaxUnits; ++u) {
    // Second step: the first unit in use whose MEMKIND equals the buffer number is reported, and
    // the search stops there.
    if (fil_at(fil::TYPE, u) == 0 || fil_at(fil::MEMKIND, u) != buffer) continue;
    const UnitFacts f = unit_facts(u);
    r.value(kUnitLabel, u);
    r.text(kTypeLabel, f.type);
    r.value(kDescLabel, f.descriptor);
    return;
  }
}

void explain_align(ErrorReport& r) {
  constexpr const char* kMultiple = "   WHICH IS AN INTEGER MULTIPLE OF....=";
  r.title(error_title(err::ALIGN));
  r.value("REFERENCE ADDRESS OF ZYK MEMORY.......=", dword(1), 20);
  // The multiples let the reader compare alignments with the required one in word 4: an offset of
  // 24 shows 8, which falls short if 16 is required.
  r.value(kMultiple, multiple_of(dword(1)), 20);
  r.value("OFFSET TO YOUR DATA (CAN BE NEGATIVE).=", dword(2), 20);
  r.value(kMultiple, multiple_of(dword(2)), 20);
  r.value("YOUR DATA ADDRESS.....................=", dword(3), 20);
  r.value(kMultiple, multiple_of(dword(3)), 20);
  r.value("OFFSET MUST BE AN INTEGER MULTIPLE OF =", dword(4), 20);
  r.line("RECOMMENDED ACTION:");
  r.line("ALLOCATE YOUR DATA ARRAY FROM ZYK MEMORY.");
  r.line("SEE CHAPTER 5 OF THE ZYK MANUAL FOR FURTHER DETAILS");
}

void explain_memory(ErrorReport& r) {
  constexpr const char* kType[3] = {"   INTEGER", "    REAL*8", "COMPLEX*16"};
  constexpr const char* kRequested[3] = {"MEMORY REQUESTED.......(INTEGER WORDS)=",
                                         "MEMORY REQUESTED........(REAL*8 WORDS)=",
                                         "MEMORY REQUESTED.......(COMPLEX WORDS)="};
  constexpr const char* kAllocated[3] = {"MEMORY ALLOCATED.......(INTEGER WORDS)=",
                                         "MEMORY ALLOCATED........(REAL*8 WORDS)=",
                                         "MEMORY ALLOCATED.......(COMPLEX WORDS)="};
  const int64_t first = dword(1), last = dword(2), requested = dword(3), type = dword(4);
  // Both ends are included: first 101 and last 200 give 100 elements.
  const int64_t granted = last - first + 1;
  int64_t words = granted;
  // The range test protects the three label tables, which are indexed by the type.
  if (type >= 0 && type <= 2) {
    r.text("DATA TYPE REQUESTED...................=", kType[type]);
    r.value(kRequested[type], requested, 14);
    r.value(kAllocated[type], granted, 14);
    // A complex element takes two 8-byte words, so a request for 1000 complex elements counts as
    // 2000; the other two types count one word per element.
    words = type == 2 ? 2 * requested : requested;
  } else {
    r.title(error_title(err::MEMORY));
    r.value("UNKNOWN DATA TYPE.....................=", type, 14);
  }
  r.value("MEMORY REQUESTED........(8-BYTE WORDS)=", words, 14);
  r.value("ZYK PARAMETER MAXMD.....(8-BYTE WORDS)=", ipar(P::MAXMD), 14);
  r.value("ZYK PARAMETER MDUSED....(8-BYTE WORDS)=", ipar(P::MDUSED), 14);
  r.value("ZYK PARAMETER MDLEFT....(8-BYTE WORDS)=", ipar(P::MAXMD) - ipar(P::MDUSED), 14);
  const int64_t text = 0;
  zyk__memreg_(&text);
}

void explain_pivot(ErrorReport& r, int64_t nerr) {
  const bool complex = dword(2) != 1;
  // Complex values take two words each, so D, S and P sit in words 1-2, 3-4 and 5-6; real ones sit
  // in words 1, 2 and 3.
  const Scalar d = complex ? Scalar{rword(1), rword(2), true} : Scalar{rword(1), 0, false};
  const Scalar s = complex ? Scalar{rword(3), rword(4), true} : Scalar{rword(2), 0, false};
  const Scalar p = complex ? Scalar{rword(5), rword(6), true} : Scalar{rword(3), 0, false};
  r.title(std::string(error_title(int(nerr))) + I(dword(1), 10));
  constexpr const char* kDiagonal = "MATRIX DIAGONAL (D)....=";
  const bool slab = nerr == err::PIVOT && ipar(P::MFMAT) == 3;
  if (slab) {
    // Pivots are kept as reciprocals: the pivot itself is q = 1/|P|.
    const double q = 1.0 / p.abs();
    scalar_line(r, kDiagonal, d);
    r.exponent("PREVIOUS ABS(MINIMUM PIVOT).....=", rword(8));
    r.exponent("PREVIOUS ABS(MAXIMUM PIVOT).....=", rword(9));
    r.exponent("CURRENT  ABS(        PIVOT).....=", q);
    r.exponent("NEW      ABS(MINIMUM PIVOT).....=", rpar(R::PIVMIN));
    r.exponent("NEW      ABS(MAXIMUM PIVOT).....=", rpar(R::PIVMAX));
    // Since |P| is 1/q, the second term is PIVMAX/q, and the loss is taken from the wider of the
    // two spreads. With q = 4, PIVMIN = 0.5 and PIVMAX = 4000 the terms are 8 and 1000, which
    // shows 9 bits. A zero P makes q infinite and shows asterisks.
    lost_bits(r, std::fmax(q / rpar(R::PIVMIN), p.abs() * rpar(R::PIVMAX)));
    return;
  }
  scalar_line(r, kDiagonal, d);
  scalar_line(r, "SUM ADDED (S)..........=", s);
  scalar_line(r, "PIVOT (D+S)............=", p);
  // Cancellation in D+S costs the leading digits: D = 1 and S = -0.999 leave a pivot of 0.001, a
  // ratio near 1000 or about 9 bits.
  if (nerr == err::PIVOT) lost_bits(r, d.abs() / p.abs());
}

// The record buffer table lives in the memory pool at the word offsets D5 to
// D9 from the integer base; it is shown only when the whole table lies in
// the pool.
void explain_buffers(ErrorReport& r) {
  constexpr const char* kLabels[9] = {
      "NUMBER OF BUFFERS USED................=", "FILE REQUESTED........................=",
      "RECORD REQUESTED......................=", "RMD ADDRESS...........................=",
      "IADDR RMD ADDRESS.....................=", "IFILE RMD ADDRESS.....................=",
      "IREC  RMD ADDRESS.....................=", "IUSE  RMD ADDRESS.....................=",
      "IHOLD RMD ADDRESS.....................="};
  r.title(error_title(err::BUFFULL));
  for (int k = 0; k < 9; ++k) r.value(kLabels[k], dword(k + 1));
  const int64_t n = dword(1);
  const auto* pool = reinterpret_cast<const int64_t*>(zykmem_[mem::IBASE]);
  if (n < 1 || pool == nullptr) return;
  // Word 8 is the offset of the IUSE column; zero selects the short table, which prints only
  // columns 5 and 7.
  const bool status = dword(8) != 0;
  for (int k = 5; k <= 9; ++k) {
    const int64_t off = dword(k);
    // Only the columns that will be printed are checked. A zero word 9 means there is no IHOLD
    // column, and the table then prints 0 for it.
    if ((k == 9 && off == 0) || (!status && (k == 6 || k >= 8))) continue;
    // Subtracting N from the pool size avoids the overflow that off + n could have. With MAXMD
    // 1000 and 10 buffers the last valid offset is 990, which reads words 990 to 999.
    if (off < 0 || off > ipar(P::MAXMD) - n) return;
  }
  auto at = [&](int k, int64_t i) { return pool[dword(k) + i - 1]; };
  if (status) {
    r.line("CURRENT BUFFER STATUS:");
    r.raw("     BUFFER                ADDRESS   FILE   RECORD   IUSE   IHOLD");
    r.raw("     ======   ====================   ====   ======   ====   =====");
    for (int64_t i = 1; i <= n; ++i)
      r.raw(I(i, 11) + I(at(5, i), 23) + I(at(6, i), 7) + I(at(7, i), 9) + I(at(8, i), 7) +
            I(dword(9) != 0 ? at(9, i) : 0, 8));
  } else {
    r.raw("     BUFFER   ADDRESS   RECORD");
    r.raw("     ======   =======   ======");
    // The widths 11, 10 and 9 line up with the headings above, so change them together.
    for (int64_t i = 1; i <= n; ++i) r.raw(I(i, 11) + I(at(5, i), 10) + I(at(7, i), 9));
  }
}

}  // namespace zyk
