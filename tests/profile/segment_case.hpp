// Test helpers of the column update kernels and the segment drivers: a run
// with 8 tasks and the parameters a profile factorization sets, the five
// types' driver entries, and 64-byte aligned storage.
#pragma once

#include <cstdlib>
#include <memory>

#include "kernels/column_update.hpp"
#include "profile/segment_factor.hpp"
#include "profile/segment_update.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/profile/profile_case.hpp"

namespace zyk::test {

// The largest signed 32-bit integer, far above the order of the matrices the segment driver tests
// build, so used as an equation limit it cuts nothing off.
inline constexpr int64_t kAllEquations = 2147483647;

// A started run with 8 workers and the parameters of a profile
// factorization on unblocked storage.
class SegmentRun : public zyk_test::Started {
 protected:
  // The parameters live in global arrays that outlast a test, so each one is set again here. A
  // derived fixture calls this first and then makes its own changes, as SegmentDrivers does with
  // LOGTIM; MAXCPU is left to the test.
  void SetUp() override {
    start(8);
    ipar(P::IJSTEP) = 1;
    ipar(P::IVSTEP) = 1;
    // INSIDE 0 selects the column kernels whatever NEQBLK holds. A test of another route changes
    // INSIDE, NEQBLK and LENVRG after this.
    ipar(P::INSIDE) = 0;
    ipar(P::NEQBLK) = 0;
    ipar(P::LENVRG) = 0;
    ipar(P::INVDIA) = 0;
    ipar(P::NEQSUB) = kAllEquations;
    // At zero or below, run_step calls zyk__valini_ before a step when MAXCPU is at least 2.
    ipar(P::IPOLLD) = 0;
    ipar(P::IWATCH) = 0;
    // With 0 a fatal error ends the process; a test that wants the driver to return its error code
    // sets 1 first.
    ipar(P::IERROR) = 0;
    ipar(P::MZERO) = 0;
    ipar(P::IPRF) = 2;
    ipar(P::MFMAT) = 1;
    ipar(P::NUMSCG) = 0;
    ipar(P::NERROR) = 0;
    // The minimum starts huge and the maximum at zero, so that the first ordinary pivot size
    // folded into either replaces it.
    rpar(R::PIVMIN) = 1e300;
    rpar(R::PIVMAX) = 0.0;
    // Both thresholds are powers of two and therefore exact: 67108864 here and about 5.5e11 below.
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  }
};

// N entries of T starting at a 64-byte boundary.
template <class T>
struct Aligned {
  // Storage from std::aligned_alloc has to go back through std::free; the default deleter of
  // unique_ptr would use delete[].
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> p;
  int64_t n = 0;
  explicit Aligned(int64_t count, T fill) : n(count) {
    // Rounded up to whole 64-byte units, since aligned_alloc expects a size that is a multiple of
    // the alignment: 9 doubles are 72 bytes and take 128.
    const size_t bytes = (size_t(count) * sizeof(T) + 63) / 64 * 64;
    // A count of zero still requests 64 bytes, which avoids a zero-size allocation.
    p.reset(static_cast<T*>(std::aligned_alloc(64, std::max<size_t>(bytes, 64))));
    // Only the COUNT entries are filled; the padding up to the rounded size stays uninitialized.
    std::fill(p.get(), p.get() + count, fill);
  }
  T* data() const { return p.get(); }
  // Indices start at 0 here, unlike the 1-based rows and columns of Profile, and are not checked
  // against n.
  T& operator[](int64_t i) const { return p[size_t(i)]; }
};

// The driver entries of each type, and the routine ids of their kernels.
// update: the type's own segment update (rs, ch, cs; rn, cn the U pass);
// plain: the unconjugated one (ch: cspc, the solve's route);
// scaled: rn, cn, the update that multiplies by the reciprocal pivots.
template <class K>
struct Drive;

// Real entries have nothing to conjugate, so update and plain are the same routine.
template <>
struct Drive<RS> {
  static constexpr int64_t cc = rid::rscc, pc = rid::rspc, pf = rid::rspf;
  static constexpr auto update = &zyk__rspc_;
  static constexpr auto plain = &zyk__rspc_;
  // Takes the scalars by value and hands on their addresses. The unnamed argument is D, which this
  // kernel does not need; it keeps the signature alike for the five types.
  static void kernel(int64_t task, double* base, const double*, const int64_t* first, const int64_t* cp,
                     int64_t j1, int64_t j2, int64_t stride, int64_t nstep, int64_t limit, const int64_t* firstk,
                     const int64_t* cpk, int64_t k1, int64_t k2) {
    zyk__rscc_(&task, base, first, cp, &j1, &j2, &stride, &nstep, &limit, firstk, cpk, &k1, &k2);
  }
  // The unnamed argument is the L-row pointers, which make_profile leaves empty for the symmetric
  // types.
  static int64_t factor(double* base, double* d, const int64_t* first, const int64_t* cu, const int64_t*,
                        int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
    return zyk__rspf_(base, d, first, cu, first, &j1, &j2, &j3, &jseg);
  }
};
// Entries are complex but pivots real, hence the double D. This is the one type whose update and
// plain differ.
template <>
struct Drive<CH> {
  static constexpr int64_t cc = rid::chcc, pc = rid::chpc, pf = rid::chpf;
  static constexpr auto update = &zyk__chpc_;
  static constexpr auto plain = &zyk__cspc_;
  static void kernel(int64_t task, cplx* base, const double*, const int64_t* first, const int64_t* cp,
                     int64_t j1, int64_t j2, int64_t stride, int64_t nstep, int64_t limit, const int64_t* firstk,
                     const int64_t* cpk, int64_t k1, int64_t k2) {
    zyk__chcc_(&task, base, first, cp, &j1, &j2, &stride, &nstep, &limit, firstk, cpk, &k1, &k2);
  }
  static int64_t factor(cplx* base, double* d, const int64_t* first, const int64_t* cu, const int64_t*,
                        int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
    return zyk__chpf_(base, d, first, cu, first, &j1, &j2, &j3, &jseg);
  }
};
// The pivots are complex too, and no conjugation is involved, so one routine serves as update and
// plain.
template <>
struct Drive<CS> {
  static constexpr int64_t cc = rid::cscc, pc = rid::cspc, pf = rid::cspf;
  static constexpr auto update = &zyk__cspc_;
  static constexpr auto plain = &zyk__cspc_;
  static void kernel(int64_t task, cplx* base, const cplx*, const int64_t* first, const int64_t* cp, int64_t j1,
                     int64_t j2, int64_t stride, int64_t nstep, int64_t limit, const int64_t* firstk,
                     const int64_t* cpk, int64_t k1, int64_t k2) {
    zyk__cscc_(&task, base, first, cp, &j1, &j2, &stride, &nstep, &limit, firstk, cpk, &k1, &k2);
  }
  static int64_t factor(cplx* base, cplx* d, const int64_t* first, const int64_t* cu, const int64_t*,
                        int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
    return zyk__cspf_(base, d, first, cu, first, &j1, &j2, &j3, &jseg);
  }
};
// The unsymmetric types update in two passes: update works on the U columns, and scaled on the L
// rows, with the U columns as its source. The ids cc and pc belong to the scaled pass.
template <>
struct Drive<RN> {
  static constexpr int64_t cc = rid::rncc, pc = rid::rnpc, pf = rid::rnpf;
  static constexpr auto update = &zyk__rspc_;
  static constexpr auto plain = &zyk__rspc_;
  static constexpr auto scaled = &zyk__rnpc_;
  // Here D is passed on, because this kernel multiplies by the reciprocal pivots.
  static void kernel(int64_t task, double* base, const double* d, const int64_t* first, const int64_t* cp,
                     int64_t j1, int64_t j2, int64_t stride, int64_t nstep, int64_t limit, const int64_t* firstk,
                     const int64_t* cpk, int64_t k1, int64_t k2) {
    zyk__rncc_(&task, base, d, first, cp, &j1, &j2, &stride, &nstep, &limit, firstk, cpk, &k1, &k2);
  }
  // CU comes before CL in this signature but after it in the driver's. Both are pointers to
  // int64_t, so the compiler would not notice a swap. JSEG fills both of the last two arguments.
  static int64_t factor(double* base, double* d, const int64_t* first, const int64_t* cu, const int64_t* cl,
                        int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
    return zyk__rnpf_(base, d, first, cl, cu, first, &j1, &j2, &j3, &jseg, &jseg);
  }
};
// The same two passes as RN on complex entries and pivots; the U pass goes through the
// unconjugated cspc.
template <>
struct Drive<CN> {
  static constexpr int64_t cc = rid::cncc, pc = rid::cnpc, pf = rid::cnpf;
  static constexpr auto update = &zyk__cspc_;
  static constexpr auto plain = &zyk__cspc_;
  static constexpr auto scaled = &zyk__cnpc_;
  static void kernel(int64_t task, cplx* base, const cplx* d, const int64_t* first, const int64_t* cp,
                     int64_t j1, int64_t j2, int64_t stride, int64_t nstep, int64_t limit, const int64_t* firstk,
                     const int64_t* cpk, int64_t k1, int64_t k2) {
    zyk__cncc_(&task, base, d, first, cp, &j1, &j2, &stride, &nstep, &limit, firstk, cpk, &k1, &k2);
  }
  static int64_t factor(cplx* base, cplx* d, const int64_t* first, const int64_t* cu, const int64_t* cl,
                        int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
    return zyk__cnpf_(base, d, first, cl, cu, first, &j1, &j2, &j3, &jseg, &jseg);
  }
};

// The segment update of a pass: (BASE, [D,] FIRST, CP, J1, J2, STRIDE,
// FIRSTK, CPK, K1, K2) of UPDATE, which takes D when it is a scaled one.
template <class T, class D, class F>
void pc_call(F update, T* base, const D* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
             int64_t stride, const int64_t* firstk, const int64_t* cpk, int64_t k1, int64_t k2) {
  // A scaled routine takes eleven pointers and the others ten, so the signature alone decides. The
  // test has to be if constexpr, as the branch not taken would not compile for the given F.
  if constexpr (std::is_invocable_v<F, T*, const D*, const int64_t*, const int64_t*, const int64_t*,
                                    const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                                    const int64_t*, const int64_t*>)
    update(base, d, first, cp, &j1, &j2, &stride, firstk, cpk, &k1, &k2);
  else
    update(base, first, cp, &j1, &j2, &stride, firstk, cpk, &k1, &k2);
}

// Passed to TYPED_TEST_SUITE so that test names carry the type's letters instead of an index.
struct TypeNames {
  template <class K>
  static std::string GetName(int) {
    if (std::is_same_v<K, RS>) return "rs";
    if (std::is_same_v<K, CH>) return "ch";
    if (std::is_same_v<K, CS>) return "cs";
    if (std::is_same_v<K, RN>) return "rn";
    // Whatever is not matched above ends up here, so a type added to AllTypes needs a line of its
    // own or it is also called cn.
    return "cn";
  }
};
using AllTypes = testing::Types<RS, CH, CS, RN, CN>;

// The counts keep running across calls, so a test reads them before and after and compares the
// difference: an update run as three tasks adds 1 here and 2 to worker_calls.
inline int64_t parent_calls(int64_t id) { return zykdat_[dat::CALLS_PARENT + int(id)]; }
inline int64_t worker_calls(int64_t id) { return zykdat_[dat::CALLS_WORKER + int(id)]; }

}  // namespace zyk::test
