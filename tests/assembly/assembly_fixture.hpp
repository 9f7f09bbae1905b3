// Set-up of the assembly tests: a memory pool and the file store, pieces of
// profile and block storage laid out directly in the pool (as the
// factorization drivers lay them out), the calls of the five segment
// builders, and a dense reference of the matrix that a piece must hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "assembly/segment_builder.hpp"
#include "assembly/user_blocks.hpp"
#include "files/storage.hpp"
#include "kernels/vector.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::asmtest {

using cplx = std::complex<double>;

enum class Ty { RS, RN, CH, CS, CN };
inline const char* ty_name(Ty t) {
  const char* n[] = {"rs", "rn", "ch", "cs", "cn"};
  return n[int(t)];
}
inline bool is_complex(Ty t) { return t == Ty::CH || t == Ty::CS || t == Ty::CN; }
inline bool is_nonsym(Ty t) { return t == Ty::RN || t == Ty::CN; }
inline int64_t words(Ty t) { return is_complex(t) ? 2 : 1; }

// The dense matrix a piece must hold: A(r, c) off the diagonal.
using Dense = std::function<cplx(int64_t r, int64_t c)>;

// A piece in the pool: N equations with first rows FIRST, the segments
// SEGLST (block storage: one block column of the block grid), its records
// at SEGOFF, and the column pointers as the builder is handed them.
struct Piece {
  Ty ty = Ty::RS;
  int64_t n = 0;
  std::vector<int64_t> first, cp, seglst, segoff;
  int64_t lenrlu = 0;
  int64_t nseg1 = 1, nseg2 = 1, isega = 1, irow1 = 1, irow2 = 0, irecu = 1;
  int64_t mfmat = fmt::PROFILE;
  std::vector<double> d;  // the diagonal, complex for cs and cn
};

class Assembly : public iotest::FileStore {
 protected:
  void SetUp() override {
    FileStore::SetUp();
    saved_tst_.assign(zyktst_, zyktst_ + 32);
    for (int k : kParams) saved_par_.push_back(ipar(k));
    ipar(P::IJSTEP) = 1;
    ipar(P::NEQBLK) = 4;
    ipar(P::MAXCPU) = 1;
    ipar(P::IPRA) = ipar(P::IPRF) = 0;
    ipar(P::LUOK) = 0;
    rpar(R::AZEROS) = 0.0;
    rpar(R::DIAMIN) = 1e300;
    rpar(R::DIAMAX) = 0.0;
    // Units that stand for targets on disk, in memory and in the caller's memory.
    fil_at(fil::MEMKIND, kDiskUnit) = 0;
    fil_at(fil::MEMKIND, kMemoryUnit) = -1;
    fil_at(fil::MEMKIND, kCallerUnit) = -3;
  }
  void TearDown() override {
    std::copy(saved_tst_.begin(), saved_tst_.end(), zyktst_);
    for (size_t i = 0; i < std::size(kParams); ++i) ipar(kParams[i]) = saved_par_[i];
    fil_at(fil::MEMKIND, kDiskUnit) = fil_at(fil::MEMKIND, kMemoryUnit) = 0;
    fil_at(fil::MEMKIND, kCallerUnit) = 0;
    FileStore::TearDown();
  }

  // kCallerUnit: a target living in the calling program's own memory.
  static constexpr int kDiskUnit = 4000, kMemoryUnit = 4001, kCallerUnit = 4002;
  static constexpr int kParams[] = {P::IJSTEP, P::NEQBLK, P::MAXCPU, P::IPRA, P::IPRF,
                                    P::NEQPR1, P::LUOK,   P::MFMAT,  P::NEQBIO, P::IPRDBG};

  static double* T() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }
  // A pool region of N words at an even offset, filled with FILL.
  static int64_t region(int64_t n, double fill = 0.0) {
    int64_t off = test::get_region(n + 2, "piece").md1;
    off += off % 2;
    std::fill(T() + off, T() + off + n, fill);
    return off;
  }

  // A profile piece of segments NSEG1..NSEG2 of N equations, SEGMENTS the
  // last columns. With IN_MEMORY the pointers address the pool already.
  Piece profile_piece(Ty ty, std::vector<int64_t> first, std::vector<int64_t> segments,
                      int64_t nseg1, int64_t nseg2, bool in_memory) {
    Piece p;
    p.ty = ty;
    p.n = int64_t(first.size());
    p.first = std::move(first);
    p.seglst = std::move(segments);
    p.cp.resize(size_t(p.n));
    profile_pointers(p.first.data(), p.n, 1, 1, 1, p.cp.data());
    // Pointers relative to each segment's first value, as a file holds them.
    int64_t seg_first = 1, longest = 0;
    std::vector<int64_t> seg_len;
    for (size_t s = 0; s < p.seglst.size(); ++s) {
      const int64_t c1 = s ? p.seglst[s - 1] + 1 : 1, c2 = p.seglst[s];
      const int64_t begin = p.cp[size_t(c1 - 1)] + p.first[size_t(c1 - 1)];
      const int64_t end = p.cp[size_t(c2 - 1)] + c2;  // one past the last value
      for (int64_t c = c1; c <= c2; ++c) p.cp[size_t(c - 1)] -= begin - 1;
      seg_len.push_back(end - begin);
      longest = std::max(longest, end - begin);
      seg_first = end;
    }
    (void)seg_first;
    p.lenrlu = longest * words(ty);
    p.mfmat = fmt::PROFILE;
    p.nseg1 = p.isega = nseg1;
    p.nseg2 = nseg2;
    p.irow1 = 1;
    p.irow2 = p.seglst[size_t(nseg2 - 1)];
    p.segoff.assign(p.seglst.size(), 0);
    for (int64_t s = nseg1; s <= nseg2; ++s) {
      p.segoff[size_t(s - 1)] = region(p.lenrlu, -7.0);
      if (in_memory) {
        const int64_t c1 = s > 1 ? p.seglst[size_t(s - 2)] + 1 : 1, c2 = p.seglst[size_t(s - 1)];
        for (int64_t c = c1; c <= c2; ++c)
          p.cp[size_t(c - 1)] += p.segoff[size_t(s - 1)] / words(ty) - 1;
      }
    }
    p.d.assign(size_t(p.n * (ty == Ty::CS || ty == Ty::CN ? 2 : 1)), 0.0);
    return p;
  }

  // One block of NB x NB (rows of block row BR, columns of block column
  // BC) of N equations, dense in its rows (FIRST = 1).
  Piece block_piece(Ty ty, int64_t n, int64_t nb, int64_t br, int64_t bc) {
    Piece p;
    p.ty = ty;
    p.n = n;
    p.first.assign(size_t(n), 1);
    p.cp.assign(size_t(n), 0);
    for (int64_t s = nb; s < n + nb; s += nb) p.seglst.push_back(std::min(s, n));
    p.mfmat = fmt::BLOCK;
    p.nseg1 = p.nseg2 = p.isega = bc;
    p.irow1 = (br - 1) * nb + 1;
    p.irow2 = std::min(br * nb, n);
    p.irecu = 1;
    p.lenrlu = nb * nb * words(ty);
    p.segoff = {region(p.lenrlu, -7.0)};
    const int64_t c1 = (bc - 1) * nb + 1, cols = p.seglst[size_t(bc - 1)] - c1 + 1;
    const int64_t base = p.segoff[0] / words(ty), step = ipar(P::IJSTEP);
    zyk__locblk_(&cols, &nb, &p.irow1, &step, &base, p.cp.data() + c1 - 1);
    p.d.assign(size_t(n * (ty == Ty::CS || ty == Ty::CN ? 2 : 1)), 0.0);
    return p;
  }

  // Calls the builder of the piece's type ([L] part: rs for rn, cs for cn,
  // unless UPPER) with the inputs given.
  struct Inputs {
    std::vector<int64_t> luai;
    std::vector<double> coef;
    int64_t kbuf = 0;
    std::vector<int64_t> lists = {};  // LDLIST = N words per input; empty: no lists
    // Element files: their attribute lists and this piece's records.
    std::vector<int64_t> lus = {}, irbeg = {}, irend = {};
    std::vector<double> raddr = {}, iaddr = {};
    int64_t ibuf = 0, rbuf = 0;
  };
  int64_t build(Piece& p, bool upper, int64_t lut, int64_t iuser) {
    return build(p, upper, lut, iuser, Inputs{});
  }
  int64_t build(Piece& p, bool upper, int64_t lut, int64_t iuser, const Inputs& in) {
    ipar(P::MFMAT) = p.mfmat;
    const int64_t numat = int64_t(in.coef.size()) / (is_complex(p.ty) && p.ty != Ty::CH ? 2 : 1);
    int64_t zero = 0, nsub = int64_t(in.irbeg.size()), kbuf = in.kbuf;
    std::vector<int64_t> lists(size_t(std::max<int64_t>(numat, 1) * p.n), 0);
    std::copy(in.lists.begin(), in.lists.end(), lists.begin());
    std::vector<int64_t> lus = in.lus, irbeg = in.irbeg, irend = in.irend;
    std::vector<double> raddr = in.raddr, iaddr = in.iaddr;
    lus.resize(std::max<size_t>(lus.size(), 1));
    irbeg.resize(std::max<size_t>(irbeg.size(), 1));
    irend.resize(std::max<size_t>(irend.size(), 1));
    raddr.resize(std::max<size_t>(raddr.size(), 1));
    iaddr.resize(std::max<size_t>(iaddr.size(), 1));
    int64_t ibuf = in.ibuf, rbuf = in.rbuf;
    std::vector<int64_t> luai = in.luai;
    luai.resize(size_t(std::max<int64_t>(numat, 1) * lua::WORDS), 0);
    std::vector<double> coef = in.coef;
    coef.resize(std::max<size_t>(coef.size(), 2), 0.0);
    const int64_t ldlist = p.n, irecl = 1;
    auto b = zyk__rscdat_;
    switch (p.ty) {
      case Ty::RS: b = zyk__rscdat_; break;
      case Ty::RN: b = upper ? zyk__rncdat_ : zyk__rscdat_; break;
      case Ty::CH: b = zyk__chcdat_; break;
      case Ty::CS: b = zyk__cscdat_; break;
      case Ty::CN: b = upper ? zyk__cncdat_ : zyk__cscdat_; break;
    }
    return b(&lut, luai.data(), coef.data(), &numat, lists.data(), &zero, nullptr, nullptr,
             nullptr, &p.nseg1, &p.nseg2, &p.isega, &p.irecu, &irecl, &p.lenrlu,
             p.segoff.data(), &nsub, lus.data(), &ibuf, &rbuf, &kbuf, irbeg.data(), irend.data(),
             raddr.data(), iaddr.data(), &iuser, p.first.data(), p.cp.data(), p.seglst.data(), &p.irow1, &p.irow2, &ldlist,
             p.d.data());
  }

  // The value the piece holds at line S, other index O.
  static cplx held(const Piece& p, int64_t s, int64_t o) {
    const int64_t pos = p.cp[size_t(s - 1)] + ipar(P::IJSTEP) * o;
    if (!is_complex(p.ty)) return T()[pos];
    return reinterpret_cast<const cplx*>(T())[pos];
  }

  // The lines and other range of the piece's part: [L] lines JA..JPL with
  // o in IROW1..IROW2 and FIRST(s) <= o < s; the [U] part the same lines.
  template <class F>
  static void each_stored(const Piece& p, F f) {
    const int64_t ja = p.isega > 1 ? p.seglst[size_t(p.isega - 2)] + 1 : 1;
    const int64_t jpl = p.seglst[size_t(p.nseg2 - 1)];
    for (int64_t s = ja; s <= jpl; ++s)
      for (int64_t o = std::max(p.first[size_t(s - 1)], p.irow1); o <= std::min(s - 1, p.irow2);
           ++o)
        f(s, o);
  }

  // Every stored value of the piece equals the dense A placed through the
  // layout: an [L] part of rs/cs holds A(o, s), of ch conj(A(o, s)), of
  // rn/cn A(s, o) (row s); an [U] part A(o, s) (column s).
  static void expect_piece(const Piece& p, bool upper, const Dense& a, const char* what) {
    int bad = 0;
    each_stored(p, [&](int64_t s, int64_t o) {
      cplx want;
      if (upper) {
        want = a(o, s);
      } else if (is_nonsym(p.ty)) {
        want = a(s, o);
      } else if (p.ty == Ty::CH) {
        want = std::conj(a(o, s));
      } else {
        want = a(o, s);
      }
      const cplx got = held(p, s, o);
      if (got != want && bad++ < 5)
        ADD_FAILURE() << what << " " << ty_name(p.ty) << (upper ? " [U]" : " [L]") << " line "
                      << s << " other " << o << ": " << got << " want " << want;
    });
  }

  std::vector<int64_t> saved_tst_, saved_par_;
};

}  // namespace zyk::asmtest
