// A block Cholesky factor and solve in memory that reports to the dashboard
// as the block drivers do: the routine hooks around each user routine, a
// function and picture step around every block kernel, and the CPU thread
// section around each BLAS call. It stands in for the block drivers when the
// Performance page is tested or measured on a real factorization.
//
// A is n x n, column-major, symmetric positive definite; blocks of B
// equations; the lower triangle is overwritten by L (A = L L^T).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dashboard/hooks.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
            const int*, const double*, const int*, const double*, double*, const int*, size_t, size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, double*, const int*, size_t, size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, double*, const int*, size_t, size_t, size_t, size_t);
void dpotrf_(const char*, const int*, double*, const int*, int*, size_t);
}

namespace zyk_test {

class HookedCholesky {
 public:
  HookedCholesky(int n, int block) : n_(n), b_(block), nb_((n + block - 1) / block) {}

  // Factors A in place; false when a diagonal block is not positive definite.
  bool factor(double* a) {
    Routine routine(zyk::rid::RSDF);
    const auto lua = attributes();
    std::vector<int64_t> profile(size_t(nb_), 1);
    const int64_t nrhs = 0;
    if (watch()) zyk__htmlfac_(lua.data(), profile.data(), &nrhs);
    const double work = double(n_) * n_ * n_ / 3.0;
    if (watch()) zyk__htmlrwork_(&work);
    for (int k = 1; k <= nb_; ++k) {
      for (int i = k; i <= nb_; ++i) step_fill(i, k);  // the blocks of column k arrive
      for (int j = 1; j < k; ++j) {
        // A(k:, k) -= L(k:, j) L(k, j)^T: the triangle of the diagonal block, then the rest.
        {
          Step s(watch(), k, k, j, kTriangleMultiply, mm_hook);
          const double ops = double(rows(k)) * rows(k) * rows(j);
          Section cpu(ops);
          const double m1 = -1, p1 = 1;
          const int nk = rows(k), nj = rows(j);
          dsyrk_("L", "N", &nk, &nj, &m1, at(a, k, j), &n_, &p1, at(a, k, k), &n_, 1, 1);
          s.ops = ops;
        }
        for (int i = k + 1; i <= nb_; ++i) {
          Step s(watch(), i, k, j, kMultiply, mm_hook);
          const int mi = rows(i), nk = rows(k), nj = rows(j);
          const double ops = 2.0 * mi * nk * nj;
          Section cpu(ops);
          const double m1 = -1, p1 = 1;
          dgemm_("N", "T", &mi, &nk, &nj, &m1, at(a, i, j), &n_, at(a, k, j), &n_, &p1, at(a, i, k), &n_, 1, 1);
          s.ops = ops;
        }
      }
      {
        Step s(watch(), k, 0, 0, kDiagonal, dia_hook);
        const int nk = rows(k);
        const double ops = double(nk) * nk * nk / 3.0;
        Section cpu(ops);
        int info = 0;
        dpotrf_("L", &nk, at(a, k, k), &n_, &info, 1);
        if (info != 0) return false;
        s.ops = ops;
      }
      for (int i = k + 1; i <= nb_; ++i) {
        Step s(watch(), i, k, 0, kSolve, tr_hook);
        const int mi = rows(i), nk = rows(k);
        const double ops = double(mi) * nk * (nk + 1);
        Section cpu(ops);
        const double p1 = 1;
        dtrsm_("R", "L", "T", "N", &mi, &nk, &p1, at(a, k, k), &n_, at(a, i, k), &n_, 1, 1, 1, 1);
        s.ops = ops;
      }
    }
    return true;
  }

  // Solves L L^T x = b in place with the factor from factor().
  void solve(const double* l, double* x) {
    Routine routine(zyk::rid::RSDS);
    const auto lua = attributes();
    std::vector<int64_t> profile(size_t(nb_), 1);
    const int64_t nv = 1, nvb = 1, nb = 1, option = 0;
    if (watch()) zyk__htmlsol_(lua.data(), profile.data(), &nv, &nvb, &nb, &option);
    const int one = 1;
    const double m1 = -1, p1 = 1;
    for (int i = 1; i <= nb_; ++i) {  // forward: y_i = L_ii^-1 (b_i - sum L_ik y_k)
      for (int k = 1; k < i; ++k) {
        Step s(watch(), i, 1, k, kMultiply, mm_hook);
        const int mi = rows(i), nk = rows(k);
        dgemm_("N", "N", &mi, &one, &nk, &m1, at(l, i, k), &n_, x + off(k), &n_, &p1, x + off(i), &n_, 1, 1);
        s.ops = 2.0 * mi * nk;
      }
      Step s(watch(), i, 1, 0, kSolve, tr_hook);
      const int mi = rows(i);
      dtrsm_("L", "L", "N", "N", &mi, &one, &p1, at(l, i, i), &n_, x + off(i), &n_, 1, 1, 1, 1);
      s.ops = double(mi) * mi;
    }
    for (int i = nb_; i >= 1; --i) {  // back: x_i = L_ii^-T (y_i - sum L_ki^T x_k)
      for (int k = i + 1; k <= nb_; ++k) {
        Step s(watch(), i, 1, k, kMultiply, mm_hook);
        const int mk = rows(k), ni = rows(i);
        dgemm_("T", "N", &ni, &one, &mk, &m1, at(l, k, i), &n_, x + off(k), &n_, &p1, x + off(i), &n_, 1, 1);
        s.ops = 2.0 * mk * ni;
      }
      Step s(watch(), i, 1, 0, kSolve, tr_hook);
      const int ni = rows(i);
      dtrsm_("L", "L", "T", "N", &ni, &one, &p1, at(l, i, i), &n_, x + off(i), &n_, 1, 1, 1, 1);
      s.ops = double(ni) * ni;
    }
  }

 private:
  static constexpr int64_t kMultiply = 2, kSolve = 3, kDiagonal = 4, kTriangleMultiply = 5;
  static bool watch() { return zyk::ipar(zyk::P::IWATCH) > 0; }

  using Hook = void (*)(int64_t, int64_t, int64_t, int64_t);
  static void mm_hook(int64_t i, int64_t j, int64_t k, int64_t done) { zyk__htmlmm_(&i, &j, &k, &done); }
  static void tr_hook(int64_t i, int64_t j, int64_t, int64_t done) { zyk__htmltr_(&i, &j, &done); }
  static void dia_hook(int64_t i, int64_t, int64_t, int64_t done) { zyk__htmldia_(&i, &done); }

  // The routine hooks of a user entry.
  struct Routine {
    explicit Routine(int64_t id) {
      if (watch()) zyk__htmlrstart_(&id);
    }
    ~Routine() {
      if (watch()) zyk__htmlrend_();
    }
  };
  // One block kernel: picture step and function, begun and ended.
  struct Step {
    Step(bool on, int64_t i, int64_t j, int64_t k, int64_t function, Hook hook)
        : on(on), i(i), j(j), k(k), hook(hook) {
      if (!on) return;
      hook(i, j, k, 0);
      zyk__htmlfstart_(&function);
    }
    ~Step() {
      if (!on) return;
      zyk__htmlfend_(&ops);
      hook(i, j, k, 1);
    }
    bool on;
    int64_t i, j, k;
    Hook hook;
    double ops = 0;
  };
  // The CPU side of a kernel call.
  struct Section {
    explicit Section(double ops) : ops(ops) {
      if (watch()) zyk__htmltstart_(&kCpu);
    }
    ~Section() {
      if (watch()) zyk__htmltend_(&kCpu, &ops);
    }
    double ops;
    static constexpr int64_t kCpu = 0;
  };

  void step_fill(int64_t i, int64_t k) {
    if (!watch()) return;
    const int64_t assembly = 1;
    const double none = 0;
    zyk__htmlfill_(&i, &k);
    zyk__htmlfstart_(&assembly);
    zyk__htmlfend_(&none);
  }

  std::array<int64_t, zyk::lua::WORDS> attributes() const {
    std::array<int64_t, zyk::lua::WORDS> lua{};
    lua[zyk::lua::NUMSEG] = nb_;
    lua[zyk::lua::NUMEQ] = n_;
    lua[zyk::lua::IDTYPE] = zyk::dtype::REAL;
    lua[zyk::lua::ISYM] = zyk::sym::SYMMETRIC;
    lua[zyk::lua::MFMAT] = zyk::fmt::BLOCK;
    lua[zyk::lua::NEQBIO] = b_;
    return lua;
  }
  int off(int blk) const { return (blk - 1) * b_; }
  int rows(int blk) const { return std::min(b_, n_ - off(blk)); }
  template <class T>
  T* at(T* a, int i, int j) const { return a + off(i) + size_t(off(j)) * n_; }

  int n_, b_, nb_;
};

}  // namespace zyk_test

namespace zyk_test {

// A symmetric positive definite system of order N: random entries in
// [-1, 1] made diagonally dominant, and b = A * ones.
struct SpdSystem {
  explicit SpdSystem(int n) : n(n), a(size_t(n) * n), b(size_t(n), 0.0) {
    uint64_t s = 12345;
    auto next = [&] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return double(s >> 11) / double(1ULL << 53) * 2.0 - 1.0;
    };
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) a[size_t(i) + size_t(j) * n] = a[size_t(j) + size_t(i) * n] = next();
    for (int i = 0; i < n; ++i) a[size_t(i) * (n + 1)] += n;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) b[size_t(i)] += a[size_t(i) + size_t(j) * n];
  }
  int n;
  std::vector<double> a, b;
};

}  // namespace zyk_test
