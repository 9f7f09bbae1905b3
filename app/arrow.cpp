// The arrow test matrix of order N through the user block and slab routines:
//   A(1,1) = N,  A(j,j) = 1,  A(1,j) = A(j,1) = -1 (j >= 2),  0 elsewhere,
// with the complex types scaling by their diagonal value ((1, 0) for the
// Hermitian type, (1, 1) for the complex symmetric and nonsymmetric ones).
// Row 1 of A*1 is N - (N - 1) = 1 and every other row -1 + 1 = 0, so
// A*1 = d*e1 and every solution of the right-hand sides d*e1 is all ones.
//
// The matrix file is full (every column starts at row 1), so the -1 of a
// line sits at its first stored position; the segment builder clears each
// block before it calls a routine, which writes only the nonzeros. The
// routines may run on several worker threads at once: each writes only the
// block it is given and reads only the order from mydata_.
#include <complex>

#include "app/gridranger.hpp"
#include "app/pushed_name.hpp"

namespace {

using gridranger::PushedName;
using cplx = std::complex<double>;

// Values of one data type: V the off-diagonal entries, D the diagonal array.
struct Real {
  using V = double;
  using D = double;
  static V off() { return -1.0; }
  static V scaled(double x) { return x; }
  static D diag(double x) { return x; }
};
struct Hermitian {  // real diagonal, real off-diagonal values
  using V = cplx;
  using D = double;
  static V off() { return {-1.0, 0.0}; }
  static D diag(double x) { return x; }
};
struct Complex {  // everything scaled by (1, 1)
  using V = cplx;
  using D = cplx;
  static V off() { return {-1.0, -1.0}; }
  static V scaled(double x) { return {x, x}; }
  static D diag(double x) { return {x, x}; }
};

// Columns j = JF..JL with rows IF..IL, entry (r, j) at CP(j) + r*STRIDE;
// the diagonal D(j) when the block reaches it (JL = IL).
template <class F>
void upper_block(double* base, double* dbase, const int64_t* first, const int64_t* cp, int64_t jf,
                 int64_t jl, int64_t if_, int64_t il, int64_t stride) {
  auto* a = reinterpret_cast<typename F::V*>(base);
  auto* d = reinterpret_cast<typename F::D*>(dbase);
  if (jl == il) {
    for (int64_t j = jf; j <= jl; ++j) d[j - 1] = F::diag(1.0);
    if (jf == 1) d[0] = F::diag(double(mydata_.order));
  }
  for (int64_t j = jf; j <= jl; ++j) {
    const int64_t r = first[j - 1];
    if (if_ <= r && r <= il && r < j) a[cp[j - 1] + r * stride] = F::off();
  }
}

// Rows i = IF..IL with columns JF..JL, entry (i, c) at CP(i) + c*STRIDE; the
// diagonal belongs to the upper routine.
template <class F>
void lower_block(double* base, const int64_t* first, const int64_t* cp, int64_t jf, int64_t jl,
                 int64_t if_, int64_t il, int64_t stride) {
  auto* a = reinterpret_cast<typename F::V*>(base);
  for (int64_t i = if_; i <= il; ++i) {
    const int64_t c = first[i - 1];
    if (jf <= c && c <= jl && c < i) a[cp[i - 1] + c * stride] = F::off();
  }
}

// Columns JF..JL of all NR rows; entry (r, JF + c - 1) at
// ROWOFF(r) + COLOFF(c, ROWGRP(r)), COLOFF with JL - JF + 1 rows.
template <class F>
void slab(double* base, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
          int64_t jf, int64_t jl, int64_t nr) {
  auto* a = reinterpret_cast<typename F::V*>(base);
  const int64_t width = jl - jf + 1;
  auto at = [&](int64_t r, int64_t c) -> typename F::V& {
    return a[rowoff[r - 1] + coloff[(rowgrp[r - 1] - 1) * width + (c - 1)]];
  };
  for (int64_t j = jf; j <= jl; ++j) {
    const int64_t c = j - jf + 1;
    at(1, c) = F::off();
    at(j, c) = F::scaled(1.0);
  }
  if (jf == 1) {
    // Column 1 overwrites the diagonal of row 1 on its way: A(1,1) last.
    for (int64_t r = 1; r <= nr; ++r) at(r, 1) = F::off();
    at(1, 1) = F::scaled(double(nr));
  }
}

}  // namespace

extern "C" {

void rsublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride) {
  PushedName name("RSUBLK");
  upper_block<Real>(a, d, first, cp, *jf, *jl, *if_, *il, *stride);
}
void chublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride) {
  PushedName name("CHUBLK");
  upper_block<Hermitian>(a, d, first, cp, *jf, *jl, *if_, *il, *stride);
}
void csublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride) {
  PushedName name("CSUBLK");
  upper_block<Complex>(a, d, first, cp, *jf, *jl, *if_, *il, *stride);
}
void rnublk_(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride) {
  PushedName name("RNUBLK");
  lower_block<Real>(a, first, cp, *jf, *jl, *if_, *il, *stride);
}
void cnublk_(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride) {
  PushedName name("CNUBLK");
  lower_block<Complex>(a, first, cp, *jf, *jl, *if_, *il, *stride);
}
void rnuslb_(double* a, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
             const int64_t* jf, const int64_t* jl, const int64_t* nr) {
  PushedName name("RNUSLB");
  slab<Real>(a, rowoff, coloff, rowgrp, *jf, *jl, *nr);
}
void cnuslb_(double* a, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
             const int64_t* jf, const int64_t* jl, const int64_t* nr) {
  PushedName name("CNUSLB");
  slab<Complex>(a, rowoff, coloff, rowgrp, *jf, *jl, *nr);
}

}  // extern "C"
