// The block factor tests' set-up (block_factor_fixture.hpp): the files,
// the factor calls, the factor read back, the naive factor, the saved,
// extracted and entered matrices and the solve checked against the dense
// matrix.
#include "tests/factor/block_factor_fixture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "exec/memory/pool.hpp"
#include "files/sizing.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"

namespace zyk::bfactest {

// Both the registered block routines and the checks below read this one matrix, so a test sets it
// before it factors, with the same type that it passes to the fixture's calls; otherwise values of
// the wrong kind are delivered.
TestMatrix g_matrix;

namespace {

// Zero-based place of entry (r, c) in a block of LDA rows stored in panels of S columns, each
// panel row by row. S = 1 gives column-major order, S = LDA row-major. With S = 2 and LDA = 6,
// entry (3, 4) lies in the second panel: 1·2·6 + 2·2 + 1 = 17.
inline int64_t at(int64_t r, int64_t c, int64_t s, int64_t lda) {
  return ((c - 1) / s) * s * lda + (r - 1) * s + (c - 1) % s;
}

}  // namespace

// Holds one region for the object's lifetime, sized so that just KEEP words stay free. The file
// must already be open, since the sizes come from its LUA.
PoolSqueeze::PoolSqueeze(const int64_t* lua, int64_t n, int64_t slots) {
  int64_t laux = 0, ltotal = 0;
  const int64_t idtype = lua[lua::IDTYPE];
  zyk__lenaux_(&idtype, &laux, &ltotal);
  const int64_t others = 3 * n + 3 * lua[lua::NUMSEG] + lua[lua::NEQBIO] + lua[lua::LENDIA] +
                         ltotal * idtype + 2 * 1024;
  // Each slot counts as a record and 6 words more: 6 slots of 100-word records add 6·106 = 636
  // words to the other regions.
  const int64_t keep = others + slots * (lua[lua::LENRLU] + 6), free_words = zyk__maxreg_();
  // Leaving here keeps the member defaults 0 and -1, an empty range that tells the destructor
  // there is nothing to give back.
  if (slots <= 0 || free_words <= keep) return;
  const test::Region r = test::get_region(free_words - keep, "squeeze");
  md1_ = r.md1;
  md2_ = r.md2;
}

PoolSqueeze::~PoolSqueeze() {
  if (md2_ >= md1_) zyk__retreg(md1_, md2_);
}

void BlockFactor::SetUp() {
  MatrixInit::SetUp();
  // Saved after the base set-up, so that the restore in TearDown brings back the values the base
  // left. NUMAFL, NEQBD and LENSDF are not listed; make_file and make_stored put back those they
  // touch.
  state_.save({P::MDATAU, P::MAXCPU, P::IPRF, P::IPRA, P::NEQSUB, P::LOWASM, P::IREST, P::LUOK,
               P::INVDIA, P::IACCUM, P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INCORE,
               P::NUMSCG, P::ISYNC});
  register_block_routines();
  zyktst_[tst::SOURCE] = 0;
}

void BlockFactor::TearDown() {
  // The reverse of the order in SetUp: the parameters go back before the base is torn down.
  state_.restore();
  MatrixInit::TearDown();
}

// On true the file is open and the caller closes it; on false no file is left open by the blocking
// check, which closes what it rejects.
bool BlockFactor::make_file(int type, int64_t n, int64_t layout, bool memory, int64_t* lua,
                            const char* name, int64_t neqblk, int64_t neqbio) {
  // Without NEQBIO the initialiser chooses it from NEQBLK; a row-major file
  // asks for IJSTEP = the NEQBIO of a first try. With it, the blocking of
  // NUMA placement takes NEQBIO as given (and NEQBLK as its share of
  // MAXCPU tasks).
  const int64_t maxcpu = ipar(P::MAXCPU), numafl = ipar(P::NUMAFL), neqbd = ipar(P::NEQBD);
  // One try with a given IJSTEP. The parameters that steer NUMA placement are put back right after
  // the initialiser, whether it succeeded or not, so a second try starts from the same state.
  const auto made = [&](int64_t ijstep) {
    use({{P::MFMAT, 2}, {P::NEQBLK, neqblk}, {P::NEQBIO, neqbio}, {P::IJSTEP, ijstep}, {P::INCORE, memory ? 2 : 0}});
    // NEQBIO 6 with NEQBLK 2 asks for 3 tasks; the lower limit of 1 covers a NEQBIO smaller than
    // NEQBLK, where the division gives 0.
    if (neqbio > 0) use({{P::NUMAFL, 1}, {P::MAXCPU, std::max<int64_t>(1, neqbio / neqblk)}});
    const int64_t got = init(type, filetest::full_marker(), n, lua, name);
    use({{P::MAXCPU, maxcpu}, {P::NUMAFL, numafl}, {P::NEQBD, neqbd}});
    return got == 0;
  };
  if (!made(1)) return false;
  if (layout != 0) {
    // NEQBIO is known only once a file has been made. It is read before the close because the
    // second try fills the same LUA again.
    const int64_t nb = lua[lua::NEQBIO];
    close(lua);
    if (!made(layout == 1 ? nb : 2)) return false;
  }
  const int64_t nb = lua[lua::NEQBIO], s = lua[lua::IJSTEP];
  // The initialiser's own choice must leave at least two blocks. A given NEQBIO is cut to the
  // order: 200 asked for with N = 150 must come back as 150.
  const bool blocked = neqbio == 0 ? nb < n : nb == std::min(neqbio, n);
  // Layout 2 asks for IJSTEP 2 and passes only if that is a real panel width; with NEQBIO 2 it
  // would equal the row-major layout and be refused.
  const bool ok = blocked && (layout == 0 ? s == 1 : layout == 1 ? s == nb : s != 1 && s != nb) &&
                  in_memory(lua[lua::LUNIT]) == memory;
  if (!ok) {
    ADD_FAILURE() << "blocking NEQBIO " << nb << " IJSTEP " << s << " NEQBLK " << lua[lua::NEQBLK]
                  << " in memory " << in_memory(lua[lua::LUNIT]);
    close(lua);
  }
  return ok;
}

int64_t BlockFactor::factor(int type, int64_t* lua, int64_t* luao, const int64_t* lux,
                            int64_t* luxout, int64_t nrhs) {
  return factest::daf_on_routines(type, lua, luao, lux, luxout, nrhs);
}

// Returns void because the ASSERT macros need it; callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop when no factor was made.
void BlockFactor::memory_factor(int type, int64_t n, Factor* out) {
  std::array<int64_t, lua::WORDS> mem{};
  ASSERT_TRUE(make_file(type, n, 0, true, mem.data(), "MFMEM"));
  ASSERT_EQ(factor(type, mem.data()), 0);
  *out = read_factor(type, mem.data());
  close(mem.data());
}

// FIRST counts words from 1. The read passes through the shared scratch_, overwriting whatever a
// caller had there, and the result is a copy that later reads leave alone.
std::vector<double> BlockFactor::words(int64_t lu, int64_t first, int64_t n) {
  EXPECT_LE(n, kScratch);
  EXPECT_EQ(iotest::read_at(lu, first, offset(scratch_), n), 0);
  std::vector<double> v(static_cast<size_t>(n));
  std::memcpy(v.data(), scratch_, size_t(8 * n));
  return v;
}

cplx BlockFactor::stored(int type, const int64_t* lua, int word, int64_t rec, int64_t r, int64_t c) {
  const int64_t len = lua[lua::LENRLU], s = lua[lua::IJSTEP], nb = lua[lua::NEQBIO];
  // The place counts entries, so it is scaled by the words per entry: place 17 of a complex record
  // 2 with 100-word records starts at word 100 + 34 + 1 = 135.
  const int64_t pos = at(r, c, s, nb), w = is_complex(type) ? 2 : 1;
  const std::vector<double> v = words(lua[word], (rec - 1) * len + w * pos + 1, w);
  return w == 2 ? cplx(v[0], v[1]) : cplx(v[0], 0.0);
}

Factor BlockFactor::read_factor(int type, const int64_t* lua) {
  const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], nb = lua[lua::NEQBIO];
  const std::vector<int64_t> t = table(lua, 1, 2 * n + 3 * nseg);
  // Equation 8 with NEQBIO 6 is in block 2, at local place 2.
  auto blk = [&](int64_t e) { return (e - 1) / nb + 1; };
  auto loc = [&](int64_t e) { return (e - 1) % nb + 1; };
  // SEGREC follows FIRST, SEGLST and SEGFST in the table. Adding the block row to the column's
  // SEGREC gives the 1-based record: SEGREC 3 and block row 2 give record 5.
  auto rec = [&](int64_t tr, int64_t s) { return t[size_t(n + 2 * nseg + s - 1)] + tr; };
  Factor f(n);
  // The diagonal's width is separate from that of the other entries: ch has complex entries but a
  // real diagonal of one word each.
  const int64_t dw = complex_diag(type) ? 2 : 1;
  const std::vector<double> d = words(lua[lua::DUNIT], 1, dw * n);
  for (int64_t j = 1; j <= n; ++j) {
    const cplx r = dw == 2 ? cplx(d[size_t(2 * j - 2)], d[size_t(2 * j - 1)]) : cplx(d[size_t(j - 1)], 0.0);
    f.d[size_t(j - 1)] = 1.0 / r;
  }
  // Only the strict lower triangle is read. With NEQBIO 6, L(8, 3) comes from block row 1 of block
  // column 2, at local place (3, 2).
  for (int64_t i = 1; i <= n; ++i)
    for (int64_t j = 1; j < i; ++j) {
      // L(i, j) in block (block of j, block of i) at (j, i); [U] U(j, i) likewise.
      f.L(i, j) = stored(type, lua, lua::LUNIT, rec(blk(j), blk(i)), loc(j), loc(i));
      if (is_nonsym(type)) f.U(j, i) = stored(type, lua, lua::UUNIT, rec(blk(j), blk(i)), loc(j), loc(i));
    }
  return f;
}

void BlockFactor::expect_saved(int type, const int64_t* saved, double alpha) {
  // The stored values and the assembled diagonal, exactly.
  const int64_t n = saved[lua::NUMEQ], nb = saved[lua::NEQBIO], nseg = saved[lua::NUMSEG];
  const std::vector<int64_t> t = table(saved, 1, 2 * n + 3 * nseg);
  auto rec = [&](int64_t tr, int64_t s) { return t[size_t(n + 2 * nseg + s - 1)] + tr; };
  const int64_t dw = complex_diag(type) ? 2 : 1;
  const std::vector<double> d = words(saved[lua::DUNIT], 1, dw * n);
  for (int64_t j = 1; j <= n; ++j) {
    const cplx dj = dw == 2 ? cplx(d[size_t(2 * j - 2)], d[size_t(2 * j - 1)]) : cplx(d[size_t(j - 1)], 0.0);
    const cplx a = g_matrix(j, j);
    EXPECT_EQ(dj, dw == 2 ? alpha * a : cplx(alpha * a.real(), 0.0)) << "diagonal " << j;
    for (int64_t r = 1; r < j; ++r) {
      // The same record holds the pair in both units: [L] has A(j, r) and [U] has A(r, j), both at
      // the upper position (r, j).
      const int64_t R = rec((r - 1) / nb + 1, (j - 1) / nb + 1);
      const cplx got = stored(type, saved, lua::LUNIT, R, (r - 1) % nb + 1, (j - 1) % nb + 1);
      // [L]: the lower value (rows of rn, cn; ch A(j, r)); cs, rs symmetric.
      EXPECT_EQ(got, alpha * g_matrix(j, r)) << "[L] (" << r << ", " << j << ")";
      if (is_nonsym(type)) {
        EXPECT_EQ(stored(type, saved, lua::UUNIT, R, (r - 1) % nb + 1, (j - 1) % nb + 1),
                  alpha * g_matrix(r, j))
            << "[U] (" << r << ", " << j << ")";
      }
    }
  }
  // The loop above read the file directly; this reads the same matrix through the library, so a
  // wrong layout and a wrong extraction show up separately.
  expect_extracted(type, saved, alpha);
}

void BlockFactor::expect_extracted(int type, const int64_t* lua, double alpha) {
  using Dex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
  // Indexed by type - 1, so the order must follow the type codes: rs, rn, ch, cs, cn. The table in
  // expect_solves has the same order.
  static constexpr Dex kDex[] = {rsdex_, rndex_, chdex_, csdex_, cndex_};
  const int64_t n = lua[lua::NUMEQ], w = is_complex(type) ? 2 : 1;
  // Filled with -1 so that an entry the extraction leaves untouched is not mistaken for a zero of
  // the matrix.
  std::vector<double> arr(size_t(w * n * n), -1.0);
  // Cleared first, so that the check after the call sees only errors of this call.
  ipar(P::NERROR) = 0;
  kDex[type - 1](lua, arr.data(), &n, &n);
  ASSERT_EQ(ipar(P::NERROR), 0);
  for (int64_t k = 1; k <= n; ++k)
    for (int64_t i = 1; i <= n; ++i) {
      // Column-major, W words an entry: for a complex matrix of order 10, A(3, 2) starts at 2·(2 +
      // 10) = 24.
      const size_t p = size_t(w * ((i - 1) + (k - 1) * n));
      const cplx got = w == 2 ? cplx(arr[p], arr[p + 1]) : cplx(arr[p], 0.0);
      EXPECT_EQ(got, alpha * g_matrix(i, k)) << "extracted A(" << i << ", " << k << ")";
    }
}

bool BlockFactor::make_stored(int type, int64_t mfmat, int64_t n, int64_t* lua, const char* name,
                              const std::vector<int64_t>& profile) {
  if (mfmat == fmt::BLOCK) return make_file(type, n, 0, false, lua, name);
  const int64_t maxcpu = ipar(P::MAXCPU), numafl = ipar(P::NUMAFL), neqbd = ipar(P::NEQBD);
  const int64_t lensdf = ipar(P::LENSDF);
  if (mfmat == fmt::PROFILE) {
    // A small segment limit cuts the profile into several segments.
    use({{P::MFMAT, 1}, {P::NEQBLK, 1}, {P::NEQBIO, 0}, {P::IJSTEP, 1}, {P::INCORE, 0}, {P::LENSDF, 512}});
  } else {
    // The blocking of NUMA placement takes NEQBIO as given.
    use({{P::MFMAT, fmt::SLAB}, {P::NEQBLK, 2}, {P::NEQBIO, 6}, {P::IJSTEP, 1}, {P::INCORE, 0},
         {P::NUMAFL, 1}, {P::MAXCPU, 3}});
  }
  const int64_t got = init(type, profile, n, lua, name);
  // Put back before the result is looked at, so the failing path restores them too.
  use({{P::MAXCPU, maxcpu}, {P::NUMAFL, numafl}, {P::NEQBD, neqbd}, {P::LENSDF, lensdf}});
  if (got != 0) {
    ADD_FAILURE() << errors_ << printed_;
    return false;
  }
  // The initialiser may succeed with another shape than the test needs, so the storage, the place
  // on disk and the cutting into segments or blocks are checked as well.
  const bool ok = lua[lua::MFMAT] == mfmat && !in_memory(lua[lua::LUNIT]) &&
                  (mfmat == fmt::PROFILE ? lua[lua::NUMSEG] >= 2 : lua[lua::NEQBIO] == 6);
  if (!ok) {
    ADD_FAILURE() << "MFMAT " << lua[lua::MFMAT] << " NUMSEG " << lua[lua::NUMSEG] << " NEQBIO "
                  << lua[lua::NEQBIO] << " in memory " << in_memory(lua[lua::LUNIT]);
    close(lua);
  }
  return ok;
}

void BlockFactor::write_entered(int type, int64_t* lua, const std::vector<int64_t>& order, bool columns) {
  const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], len = lua[lua::LENRLU];
  const int64_t nrec = lua[lua::NUMRLU], wpv = is_complex(type) ? 2 : 1;
  const bool nonsym = is_nonsym(type), profile = lua[lua::MFMAT] == fmt::PROFILE;
  const bool slab = lua[lua::MFMAT] == fmt::SLAB;
  // The segment table: FIRST, (profile) CP and for rn, cn UCP, then
  // SEGLST, SEGFST and (block, slab) SEGREC.
  const int64_t lists = profile ? (nonsym ? 3 : 2) * n : n;
  const std::vector<int64_t> t = table(lua, 1, lists + (profile ? 2 : 3) * nseg);
  auto first = [&](int64_t j) { return t[size_t(j - 1)]; };
  // Segment 0 ends at equation 0, so seglst(s - 1) + 1 is the first equation of segment 1 as well.
  auto seglst = [&](int64_t s) { return s < 1 ? 0 : t[size_t(lists + s - 1)]; };
  auto segfst = [&](int64_t s) { return t[size_t(lists + nseg + s - 1)]; };
  auto segrec = [&](int64_t s) { return t[size_t(lists + 2 * nseg + s - 1)]; };
  // Rows: the own part (left of the diagonal; slab: up to the end of the
  // row's slab) goes to [L] as A(i, k), the crossing part to [U] as A(i, c).
  // Columns: the own part to [U] as A(k, i), the crossing part to [L] as
  // A(c, i).
  auto own_value = [&](int64_t i, int64_t k) { return columns ? g_matrix(k, i) : g_matrix(i, k); };
  auto cross_value = [&](int64_t i, int64_t c) { return columns ? g_matrix(c, i) : g_matrix(i, c); };
  // Records are numbered from 1; element 0 stays unused.
  std::vector<std::vector<double>> own(size_t(nrec + 1)), cross(size_t(nrec + 1));
  auto put = [&](std::vector<double>& r, cplx v) {
    r.push_back(v.real());
    if (wpv == 2) r.push_back(v.imag());
  };
  for (int64_t i : order) {
    int64_t s = 1;
    while (seglst(s) < i) ++s;
    const int64_t f = first(i);
    // For row 8 with slabs 1-6 and 7-12, the own part ends at 7 in profile and block storage, at
    // 12 for slab rows and at 6 for slab columns, where the diagonal slab belongs to the crossing
    // part.
    const int64_t last = !slab ? i - 1 : columns ? seglst(s - 1) : seglst(s);
    if (profile) {
      for (int64_t k = f; k <= last; ++k) put(own[size_t(s)], own_value(i, k));
    } else {
      // One run per block row P: the whole block row, zeros above FIRST(i).
      for (int64_t p = segfst(s); p <= (slab && columns ? s - 1 : s); ++p) {
        // The last run is cut at LAST and may be empty: row 7 in block storage with NEQBIO 6 has
        // LAST = 6, so block row 2 gets 7..6.
        const int64_t r1 = seglst(p - 1) + 1, r2 = std::min(seglst(p), last);
        for (int64_t k = r1; k <= r2; ++k)
          put(own[size_t(segrec(s) + p)], k < f ? cplx(0.0) : own_value(i, k));
      }
    }
    if (!nonsym) continue;
    // Slab rows already hold their whole diagonal slab in the own part and start one segment
    // later; the others still lack the rest of the line's own segment.
    for (int64_t e = slab && !columns ? s + 1 : s; e <= nseg; ++e) {
      // Segment E starts below this line's segment, so it has no block for it.
      if (segfst(e) > s) continue;
      // Outside slab storage the diagonal is kept apart: row 8 with NEQBIO 6 starts at column 9 in
      // its own segment and at 13 in the next.
      const int64_t c1 = !slab && e == s ? i + 1 : seglst(e - 1) + 1;
      auto& r = cross[size_t(profile ? e : segrec(e) + s)];
      for (int64_t c = c1; c <= seglst(e); ++c)
        if (!profile || lua[lua::SPARSITY] != 0 || first(c) <= i) put(r, cross_value(i, c));
    }
  }
  auto write = [&](int64_t lu, std::vector<std::vector<double>>& recs) {
    for (int64_t k = 1; k <= nrec; ++k) {
      auto& r = recs[size_t(k)];
      ASSERT_LE(int64_t(r.size()), len) << "record " << k;
      // Runs are packed without gaps, so the unused words are all at the record's end.
      r.resize(size_t(len), 0.0);
      std::memcpy(scratch_, r.data(), size_t(8 * len));
      ASSERT_EQ(iotest::write_at(lu, double((k - 1) * len + 1), offset(scratch_), len), 0);
    }
  };
  // An entry by columns swaps the units, as the own part then lies above the diagonal.
  write(lua[columns ? lua::UUNIT : lua::LUNIT], own);
  if (nonsym) write(lua[columns ? lua::LUNIT : lua::UUNIT], cross);
  // The arrival list after the segment table.
  std::copy(order.begin(), order.end(), scratch_);
  // In block and slab storage the list starts N words beyond the part of the table read above: N =
  // 20 and 4 segments give 53, though that part ends at 32.
  const int64_t at = profile ? lists + 2 * nseg + 1 : 2 * n + 3 * nseg + 1;
  ASSERT_EQ(iotest::write_at(lua[lua::TUNIT], double(at), offset(scratch_), n), 0);
  // The diagonal: real for rs, rn and ch.
  const int64_t dw = complex_diag(type) ? 2 : 1;
  // The scratch buffer is reused for the diagonal, which is possible only because the arrival list
  // has already been written.
  auto* d = reinterpret_cast<double*>(scratch_);
  for (int64_t j = 1; j <= n; ++j) {
    const cplx v = g_matrix(j, j);
    d[size_t(dw * (j - 1))] = v.real();
    if (dw == 2) d[size_t(2 * j - 1)] = v.imag();
  }
  ASSERT_EQ(iotest::write_at(lua[lua::DUNIT], 1.0, offset(scratch_), dw * n), 0);
  lua[lua::ENTRY] = columns ? entry::COLUMNS : entry::ROWS;
}

void BlockFactor::expect_solves(int type, const int64_t* a, double alpha) {
  const int64_t n = a[lua::NUMEQ], nt = is_complex(type) ? 2 : 1, nv = 2;
  std::array<int64_t, lux::WORDS> lb{}, lx{};
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "SOLB", lb.data(), 4); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "SOLX", lx.data(), 4); }), 0);
  // A function rather than stored values: expect_solutions reads the solutions through scratch_,
  // which overwrites the right-hand sides laid out there.
  auto b = [&](int64_t i, int64_t v) {
    return cplx(std::sin(double(3 * i + v)), nt == 2 ? std::cos(double(i + 2 * v)) : 0.0);
  };
  const int64_t len = lb[lux::LENREC];
  auto* w = reinterpret_cast<double*>(scratch_);
  // A vector's record may be longer than its NT·N words; the zeros fill the rest before all
  // vectors go out in one write.
  std::fill(w, w + len * nv, 0.0);
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 1; i <= n; ++i) {
      w[v * len + nt * (i - 1)] = b(i, v).real();
      if (nt == 2) w[v * len + 2 * (i - 1) + 1] = b(i, v).imag();
    }
  ASSERT_EQ(iotest::write_at(lb[0], 1, offset(w), len * nv), 0);
  using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
  static constexpr Ds kDs[] = {rsds_, rnds_, chds_, csds_, cnds_};
  const int64_t whole = 0;
  ipar(P::NERROR) = 0;
  kDs[type - 1](a, lb.data(), lx.data(), &nv, &whole);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_solutions(lx.data(), nt, nv, alpha, b);
  zykcv_(lb.data());
  zykcv_(lx.data());
}

}  // namespace zyk::bfactest
