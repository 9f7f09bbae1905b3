// The matrix-file print and re-format on files made by the initialisers:
// every cell of the printed tables read back against the matrix, for every
// type each storage takes, in memory and on disk; the captions and their
// order; the grouping of profile segments; files left in the layouts of the
// entries converted into the stored layout record for record; the copy to
// a second list; the errors and what every return leaves behind.
#include "products/matrix_print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "factor/assemble_factor.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "exec/text/units.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/files/window_entry.hpp"
#include "tests/io/io_fixture.hpp"
#include "tests/oracle.hpp"
#include "tests/reports/report_capture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

extern "C" {
int64_t zyk__maxreg_();
void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
            std::complex<double>* b, const int* ldb, int* info);
}

namespace zyk {
namespace {

using cplx = std::complex<double>;
using filetest::CH;
using filetest::CN;
using filetest::CS;
using filetest::RN;
using filetest::RS;
using filetest::complex_diag;
using filetest::is_complex;
using filetest::is_nonsym;
using filetest::type_name;


// The matrix: off the diagonal eighths with truly complex values for the
// complex types (ch: G above the diagonal, its conjugate below), 20 + j on
// the diagonal (with an imaginary part for cs and cn).
cplx g(int64_t r, int64_t c) {
  return {double((3 * r + 7 * c) % 13 - 6) / 8.0, double((5 * r + 2 * c) % 9 - 4) / 8.0};
}
cplx A(int type, int64_t r, int64_t c) {
  cplx v;
  if (r == c) {
    v = cplx(20.0 + double(r), complex_diag(type) ? 0.5 : 0.0);
  } else if (is_nonsym(type)) {
    v = g(r, c);
  } else if (type == CH) {
    v = r < c ? g(r, c) : std::conj(g(c, r));
  } else {
    v = g(std::min(r, c), std::max(r, c));
  }
  return is_complex(type) ? v : cplx(v.real(), 0.0);
}

// Position of (row r, column c), 1-based within a block of order NB stored
// with stride S (0-based values).
int64_t at(int64_t r, int64_t c, int64_t s, int64_t nb) {
  return ((c - 1) / s) * s * nb + (r - 1) * s + (c - 1) % s;
}


// One printed table cell: the row label and the column number of the
// table, the text of the field.
struct Cells {
  std::map<std::pair<int64_t, int64_t>, std::string> lower, upper;  // [L] / diagonal blocks, [U]
  std::map<int64_t, std::string> diagonal;
};

// Reads the tables of a zykprm_ print back, with the default widths
// (NCHARI 7, NCHARR 12, NCHARC 24) and one window row block per table.
Cells parse(const std::string& text, bool complex, bool complex_diagonal) {
  Cells out;
  const std::vector<std::string> ls = test::lines(text);
  const size_t w = complex ? 24 : 12, wd = complex_diagonal ? 24 : 12, wi = 7;
  enum { None, Lower, Upper, Diagonal } mode = None;
  int64_t k1 = 0;
  for (size_t n = 0; n < ls.size(); ++n) {
    const std::string& l = ls[n];
    if (l.find("TRIANGULAR MATRIX") != std::string::npos ||
        l.find("DIAGONAL MATRIX BLOCK") != std::string::npos) {
      mode = l.find("UPPER") != std::string::npos ? Upper : Lower;
      // The window line: "WINDOW (" r1 ":" r2 "," c1 ":" c2 ")".
      const std::string& win = ls[n + 1];
      const size_t comma = win.find(',');
      k1 = std::stoll(win.substr(comma + 1, 7));
      n += 2;  // the column-number line
      continue;
    }
    if (l.find("VECTOR(") != std::string::npos) {
      mode = Diagonal;
      continue;
    }
    if (l.size() <= 1 + wi || mode == None) {
      if (l.find_first_not_of(' ') == std::string::npos) mode = mode == Diagonal ? Diagonal : None;
      continue;
    }
    if (mode == Diagonal) {
      for (size_t p = 1; p + wi + wd <= l.size(); p += wi + wd) {
        const int64_t e = std::stoll(l.substr(p, wi));
        out.diagonal[e] = l.substr(p + wi, wd);
      }
      continue;
    }
    const int64_t row = std::stoll(l.substr(1, wi));
    for (size_t p = 1 + wi, k = 0; p + w <= l.size(); p += w, ++k) {
      const std::string f = l.substr(p, w);
      if (f.find_first_not_of(' ') == std::string::npos || f.find("DIAG") != std::string::npos)
        continue;
      (mode == Upper ? out.upper : out.lower)[{row, k1 + int64_t(k)}] = f;
    }
  }
  return out;
}

cplx value_of(const std::string& f, bool complex) {
  if (!complex) return std::stod(f);
  double re = 0, im = 0;
  std::sscanf(f.c_str(), "%lf,%lf", &re, &im);
  return {re, im};
}

bool near(cplx got, cplx want) { return std::abs(got - want) <= 1e-3 * std::max(1.0, std::abs(want)); }

class MatrixPrint : public filetest::MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    for (int k : {P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INCORE, P::LENSDF, P::INSIDE})
      saved_.push_back({k, ipar(k)});
    // The tables of one window are not cut into row blocks.
    saved_.push_back({P::NROWPG, ipar(P::NROWPG)});
    ipar(P::NROWPG) = 1000;
    // The first-term clears of the conversion run on this thread.
    saved_.push_back({P::MAXCPU, ipar(P::MAXCPU)});
    ipar(P::MAXCPU) = 1;
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) ipar(k) = v;
    MatrixInit::TearDown();
  }

  // A file of TYPE, N equations, storage MFMAT: profile files banded
  // (BAND) in segments of LENSDF words, block and slab files full with
  // blocks from NEQBLK 2. False when the initialiser did not give it.
  bool make(int type, int64_t n, int64_t mfmat, bool memory, int64_t* lua, const char* name,
            int64_t band = 4, int64_t lensdf = 0, int64_t ijstep = 1) {
    use({{P::MFMAT, mfmat}, {P::NEQBLK, mfmat == fmt::PROFILE ? 1 : 2}, {P::NEQBIO, 0},
         {P::IJSTEP, ijstep}, {P::INCORE, memory ? 2 : 0}, {P::LENSDF, lensdf}, {P::INSIDE, 1}});
    const auto profile = mfmat == fmt::PROFILE ? filetest::banded(n, band) : filetest::full_marker();
    if (init(type, profile, n, lua, name) != 0) return false;
    const bool ok = lua[lua::MFMAT] == mfmat && in_memory(lua[lua::LUNIT]) == memory &&
                    (mfmat == fmt::PROFILE || lua[lua::NUMSEG] >= 2);
    if (!ok) {
      ADD_FAILURE() << "format " << lua[lua::MFMAT] << " NUMSEG " << lua[lua::NUMSEG];
      close(lua);
    }
    return ok;
  }

  std::vector<int64_t> segtab(const int64_t* lua) {
    const SegTable t = segtab_layout(lua[lua::NUMEQ], lua[lua::NUMSEG], lua[lua::MFMAT],
                                     lua[lua::ISYM], in_memory(lua[lua::LUNIT]));
    return table(lua, 1, t.arrival > 0 ? t.arrival - 1 : t.lentab);
  }

  // The records of one part as values, NUMRLU records of LENRLU words.
  using Records = std::vector<std::vector<cplx>>;

  // The stored value at (row r, stored column j) of part UPPER: [L] holds
  // the lower value A(j, r), [U] the upper value A(r, j).
  static cplx stored(int type, bool upper, int64_t r, int64_t j) {
    return upper ? A(type, r, j) : A(type, j, r);
  }

  // The records of the stored layout.
  Records plain(int type, const int64_t* lua, bool upper) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], len = lua[lua::LENRLU];
    const int64_t w = is_complex(type) ? 2 : 1, step = lua[lua::IJSTEP], nb = lua[lua::NEQBIO];
    Records recs(size_t(lua[lua::NUMRLU]), std::vector<cplx>(size_t(len / w)));
    const std::vector<int64_t> t = segtab(lua);
    const int64_t* seglst = lua[lua::MFMAT] == fmt::PROFILE
                                ? &t[size_t((is_nonsym(type) ? 3 : 2) * n)]
                                : &t[size_t(n)];
    auto fe = [&](int64_t s) { return s > 1 ? seglst[s - 2] + 1 : 1; };
    if (lua[lua::MFMAT] == fmt::PROFILE) {
      const bool mem = in_memory(lua[lua::LUNIT]);
      const int64_t* cp = &t[size_t((upper ? 2 : 1) * n)];
      const int64_t base = mem ? files::memory_base(lua[upper ? lua::UUNIT : lua::LUNIT]) / w - 1 : 0;
      for (int64_t s = 1; s <= nseg; ++s)
        for (int64_t j = fe(s); j <= seglst[s - 1]; ++j)
          for (int64_t r = t[size_t(j - 1)]; r < j; ++r)
            recs[size_t(s - 1)][size_t(cp[j - 1] - base + r * step - 1)] = stored(type, upper, r, j);
      return recs;
    }
    const int64_t* segfst = seglst + nseg;
    const int64_t* segrec = segfst + nseg;
    auto put = [&](int64_t rec, int64_t r0, int64_t c0, auto value) {
      for (int64_t c = 1; c <= nb; ++c)
        for (int64_t r = 1; r <= nb; ++r)
          if (r0 + r <= n && c0 + c <= n)
            recs[size_t(rec - 1)][size_t(at(r, c, step, nb))] = value(r0 + r, c0 + c);
    };
    if (lua[lua::MFMAT] == fmt::BLOCK) {
      for (int64_t b = 1; b <= nseg; ++b)
        for (int64_t i = segfst[b - 1]; i <= b; ++i)
          put(segrec[b - 1] + i, fe(i) - 1, fe(b) - 1, [&](int64_t r, int64_t c) -> cplx {
            // Diagonal blocks: [L] both sides, [U] its upper triangle.
            if (r == c || (upper && r > c)) return 0.0;
            return upper ? A(type, r, c) : A(type, c, r);
          });
      return recs;
    }
    // Slab: [L] block (s, t), t >= s, holds at (slab row r, stored column
    // j) the value A(j, r); [U] block (t, s), t < s, as a block file's:
    // at (row r of block t, stored column c of slab s) the value A(r, c).
    for (int64_t s = 1; s <= nseg; ++s)
      for (int64_t tb = 1; tb <= nseg; ++tb) {
        if ((tb >= s) == upper) continue;
        if (!upper) {
          put(segrec[tb - 1] + s, fe(s) - 1, fe(tb) - 1, [&](int64_t r, int64_t j) { return A(type, j, r); });
        } else {
          put(segrec[s - 1] + tb, fe(tb) - 1, fe(s) - 1, [&](int64_t r, int64_t c) { return A(type, r, c); });
        }
      }
    return recs;
  }

  void write_records(int type, int64_t lu, const Records& recs, int64_t len) {
    const int64_t w = is_complex(type) ? 2 : 1;
    for (size_t k = 0; k < recs.size(); ++k) {
      auto* d = reinterpret_cast<double*>(scratch_);
      std::fill(d, d + len, 0.0);
      ASSERT_LE(int64_t(recs[k].size()) * w, len);
      for (size_t i = 0; i < recs[k].size(); ++i) {
        d[w * i] = recs[k][i].real();
        if (w == 2) d[w * i + 1] = recs[k][i].imag();
      }
      ASSERT_EQ(iotest::write_at(lu, double(int64_t(k) * len + 1), offset(scratch_), len), 0);
    }
  }

  void write_diagonal(int type, const int64_t* lua) {
    const int64_t n = lua[lua::NUMEQ], dw = complex_diag(type) ? 2 : 1;
    // The whole record of LENDIA words, as the entries and the drivers
    // write it.
    auto* d = reinterpret_cast<double*>(scratch_);
    std::fill(d, d + lua[lua::LENDIA], 0.0);
    for (int64_t j = 1; j <= n; ++j) {
      d[dw * (j - 1)] = A(type, j, j).real();
      if (dw == 2) d[2 * j - 1] = A(type, j, j).imag();
    }
    ASSERT_EQ(iotest::write_at(lua[lua::DUNIT], 1.0, offset(scratch_), lua[lua::LENDIA]), 0);
  }

  // The matrix in the stored layout.
  void fill(int type, int64_t* lua) {
    write_records(type, lua[lua::LUNIT], plain(type, lua, false), lua[lua::LENRLU]);
    if (is_nonsym(type)) write_records(type, lua[lua::UUNIT], plain(type, lua, true), lua[lua::LENRLU]);
    write_diagonal(type, lua);
  }

  // The matrix in the layout an entry of STATE leaves on disk: rows (1),
  // columns of a nonsymmetric type (2) in the order ORDER, windows in upper
  // (3) or lower mode (4), every record zero-filled after its runs.
  void fill_entered(int type, int64_t* lua, int64_t state, const std::vector<int64_t>& order) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], len = lua[lua::LENRLU];
    const int64_t w = is_complex(type) ? 2 : 1, nb = lua[lua::NEQBIO];
    const int64_t mfmat = lua[lua::MFMAT];
    const std::vector<int64_t> t = segtab(lua);
    const int64_t* first = t.data();
    const int64_t* seglst = mfmat == fmt::PROFILE ? &t[size_t((is_nonsym(type) ? 3 : 2) * n)] : &t[size_t(n)];
    const int64_t* segfst = seglst + nseg;
    const int64_t* segrec = segfst + nseg;
    auto fe = [&](int64_t s) { return s > 1 ? seglst[s - 2] + 1 : 1; };
    auto seg = [&](int64_t e) {
      int64_t s = 1;
      while (seglst[s - 1] < e) ++s;
      return s;
    };
    Records lower(static_cast<size_t>(lua[lua::NUMRLU])), upper(static_cast<size_t>(lua[lua::NUMRLU]));
    // Rows (of [L] for rows, of [U] for columns) and the crossing runs.
    auto own = [&](Records& recs, bool up, int64_t i) {
      const int64_t bi = seg(i);
      if (mfmat == fmt::PROFILE) {
        for (int64_t r = first[i - 1]; r < i; ++r) recs[size_t(bi - 1)].push_back(stored(type, up, r, i));
        return;
      }
      for (int64_t p = segfst[bi - 1]; p <= bi; ++p)
        for (int64_t r = fe(p); r <= std::min(seglst[p - 1], i - 1); ++r)
          recs[size_t(segrec[bi - 1] + p - 1)].push_back(stored(type, up, r, i));
    };
    auto crossing = [&](Records& recs, bool up, int64_t i) {
      const int64_t bi = seg(i);
      for (int64_t e = bi; e <= nseg; ++e)
        for (int64_t c = std::max(i + 1, fe(e)); c <= seglst[e - 1]; ++c) {
          if (first[c - 1] > i) continue;
          const size_t rec = size_t(mfmat == fmt::PROFILE ? e - 1 : segrec[e - 1] + bi - 1);
          recs[rec].push_back(stored(type, up, i, c));
        }
    };
    if (state == entry::ROWS || state == entry::COLUMNS) {
      const bool columns = state == entry::COLUMNS;
      for (int64_t i : order) {
        own(columns ? upper : lower, columns, i);
        if (is_nonsym(type)) crossing(columns ? lower : upper, !columns, i);
      }
      std::copy(order.begin(), order.end(), scratch_);
      const SegTable lay = segtab_layout(n, nseg, mfmat, lua[lua::ISYM], false);
      ASSERT_EQ(iotest::write_at(lua[lua::TUNIT], double(lay.arrival), offset(scratch_), n), 0);
    } else if (mfmat == fmt::PROFILE) {
      // Windows: every record column after column, rows FIRST(c)..c-1.
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = first[c - 1]; r < c; ++r) {
          lower[size_t(seg(c) - 1)].push_back(stored(type, false, r, c));
          if (is_nonsym(type)) upper[size_t(seg(c) - 1)].push_back(stored(type, true, r, c));
        }
    } else {
      // Windows of block and slab files: one run of NEQBIO values per
      // block column (the columns of the window's orientation), or per
      // block row for the runs that are rows of the stored block.
      for (int64_t b = 1; b <= nseg; ++b)
        for (int64_t i = segfst[b - 1]; i <= b; ++i)
          for (const bool up : {false, true}) {
            if (up && !is_nonsym(type)) continue;
            // A slab file keeps its diagonal slab blocks in [L].
            if (up && mfmat == fmt::SLAB && i == b) continue;
            std::vector<cplx>& rec = (up ? upper : lower)[size_t(segrec[b - 1] + i - 1)];
            rec.assign(size_t(nb * nb), 0.0);
            const bool rows = mfmat == fmt::SLAB || (state == entry::WINDOW_LOWER && !up);
            for (int64_t c = fe(b); c <= seglst[b - 1]; ++c)
              for (int64_t r = fe(i); r <= seglst[i - 1]; ++r) {
                cplx v;
                if (mfmat == fmt::SLAB) {
                  // Rows of the record are slab rows (columns of A), its
                  // columns the rows of A: block row i's in [L], block
                  // column b's in [U] (the block (i, b) of slab b).
                  const int64_t row = up ? c : r, col = up ? r : c;
                  const int64_t rl = row - fe(up ? b : i), cl = col - fe(up ? i : b);
                  rec[size_t(rl * nb + cl)] = A(type, col, row);
                  continue;
                } else if (is_nonsym(type)) {
                  // Windows of rows and columns that stop at the diagonal.
                  v = r < c ? stored(type, up, r, c) : 0.0;
                } else {
                  v = r == c ? A(type, c, c) : stored(type, false, r, c);
                }
                const int64_t rl = r - fe(i), cl = c - fe(b);
                rec[size_t(rows ? rl * nb + cl : cl * nb + rl)] = v;
              }
          }
    }
    write_records(type, lua[lua::LUNIT], lower, len);
    if (is_nonsym(type)) write_records(type, lua[lua::UUNIT], upper, len);
    write_diagonal(type, lua);
    lua[lua::ENTRY] = state;
    (void)w;
  }

  // zykprm_ on a memory print unit: the text.
  std::string print(int64_t* lua, int64_t istate) {
    filetest::PrintUnit pr(P::LUPR, 17);
    ipar(P::NERROR) = 0;
    zykprm_(lua, &istate);
    return pr.text();
  }

  std::vector<double> all_words(int64_t lu, int64_t n) {
    EXPECT_LE(n, kScratch);
    EXPECT_EQ(iotest::read_at(lu, 1.0, offset(scratch_), n), 0);
    std::vector<double> v(static_cast<size_t>(n));
    std::memcpy(v.data(), scratch_, size_t(8 * n));
    return v;
  }
  // Every word of the [L] and [U] records and of the diagonal.
  std::vector<double> file_words(const int64_t* lua) {
    std::vector<double> v = all_words(lua[lua::LUNIT], lua[lua::NUMRLU] * lua[lua::LENRLU]);
    if (lua[lua::ISYM] == sym::NONSYMMETRIC) {
      const auto u = all_words(lua[lua::UUNIT], lua[lua::NUMRLU] * lua[lua::LENRLU]);
      v.insert(v.end(), u.begin(), u.end());
    }
    const auto d = all_words(lua[lua::DUNIT], lua[lua::LENDIA]);
    v.insert(v.end(), d.begin(), d.end());
    return v;
  }

  // Every cell of the print against A: the [L] tables (and diagonal
  // blocks) under row label i and column k hold A(i, k), the [U] tables
  // likewise, the diagonal A(j, j); and every stored position is printed.
  void expect_cells(int type, const int64_t* lua, const std::string& text) {
    const int64_t n = lua[lua::NUMEQ];
    const Cells c = parse(text, is_complex(type), complex_diag(type));
    for (const auto* part : {&c.lower, &c.upper})
      for (const auto& [rk, f] : *part) {
        // A diagonal block shows its stored diagonal, 0: the values are in {D}.
        const cplx want = rk.first == rk.second ? 0.0 : A(type, rk.first, rk.second);
        EXPECT_TRUE(near(value_of(f, is_complex(type)), want))
            << "(" << rk.first << ", " << rk.second << ") printed " << f << " want " << want;
      }
    ASSERT_EQ(int64_t(c.diagonal.size()), n);
    for (const auto& [e, f] : c.diagonal) {
      // The ch diagonal is printed as real data.
      EXPECT_EQ(f.find(',') != std::string::npos, complex_diag(type)) << f;
      EXPECT_TRUE(near(value_of(f, complex_diag(type)), A(type, e, e))) << e << " " << f;
    }
    // The lower triangle of the profile is shown whole ([L] of every type;
    // [U] of the nonsymmetric ones its mirror).
    int64_t want_lower = 0;
    const std::vector<int64_t> t = segtab(lua);
    for (int64_t j = 1; j <= n; ++j) want_lower += j - t[size_t(j - 1)];
    if (lua[lua::MFMAT] != fmt::PROFILE) want_lower = n * (n - 1) / 2;
    int64_t lower_cells = 0;
    for (const auto& [rk, f] : c.lower) lower_cells += rk.first > rk.second;
    EXPECT_EQ(lower_cells, want_lower);
    // A slab file shows [U] from its blocks before the diagonal block; the
    // diagonal slab block prints as the lower triangle.
    const int64_t nb = lua[lua::NEQBIO];
    int64_t want_upper = want_lower;
    if (lua[lua::MFMAT] == fmt::SLAB) {
      want_upper = 0;
      for (int64_t j = 1; j <= n; ++j)
        for (int64_t r = 1; r < j; ++r) want_upper += (r - 1) / nb != (j - 1) / nb;
    }
    if (is_nonsym(type)) {
      EXPECT_EQ(int64_t(c.upper.size()), want_upper);
    }
  }

  std::vector<std::pair<int, int64_t>> saved_;
};

struct Case {
  int type;
  int64_t mfmat;
  bool memory;
  int64_t ijstep;  // block storage: 1 column-major, 0 row-major (NEQBIO)
};
std::vector<int64_t> arrival_order(int64_t n);

std::string case_name(const testing::TestParamInfo<Case>& i) {
  const char* fmt[] = {"", "profile", "block", "slab"};
  return std::string(type_name(i.param.type)) + "_" + fmt[i.param.mfmat] +
         (i.param.memory ? "_memory" : "_disk") + (i.param.ijstep == 0 ? "_rowmajor" : "");
}

class PrintedValues : public MatrixPrint, public testing::WithParamInterface<Case> {};

// Every cell of the tables equals A within the format's rounding.
TEST_P(PrintedValues, EveryCellIsTheMatrixValue) {
  const Case c = GetParam();
  std::array<int64_t, lua::WORDS> a{};
  const int64_t n = 11;
  ASSERT_TRUE(make(c.type, n, c.mfmat, c.memory, a.data(), "PRM", 4, 0));
  if (c.ijstep == 0) {
    const int64_t nb = a[lua::NEQBIO];
    close(a.data());
    ASSERT_TRUE(make(c.type, n, c.mfmat, c.memory, a.data(), "PRM", 4, 0, nb));
  }
  fill(c.type, a.data());
  const std::string text = print(a.data(), 0);
  EXPECT_EQ(ipar(P::NERROR), 0);
  expect_cells(c.type, a.data(), text);
  close(a.data());
}

std::vector<Case> value_cases() {
  std::vector<Case> v;
  for (bool memory : {false, true})
    for (int t = RS; t <= CN; ++t) {
      v.push_back({t, fmt::PROFILE, memory, 1});
      v.push_back({t, fmt::BLOCK, memory, 1});
      if (!memory) v.push_back({t, fmt::BLOCK, memory, 0});
      if (is_nonsym(t)) v.push_back({t, fmt::SLAB, memory, 1});
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Storage, PrintedValues, testing::ValuesIn(value_cases()), case_name);

// Captions and their order: the diagonal first for the symmetric types,
// between the parts for the nonsymmetric ones; the diagonal marks of the
// lower triangle. The whole text of a small file against its golden copy.
TEST_F(MatrixPrint, CaptionsAndOrder) {
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make(RS, 5, fmt::PROFILE, false, a.data(), "CAP", 3));
  fill(RS, a.data());
  EXPECT_EQ(print(a.data(), 1), test::golden("matrix_rs_profile_before.txt"));
  const std::string after = print(a.data(), 2);
  EXPECT_LT(after.find("DIAGONAL FACTOR RECIPROCALS."),
            after.find("LOWER TRIANGULAR MATRIX AFTER  FACTORING"));
  close(a.data());

  ASSERT_TRUE(make(RN, 7, fmt::PROFILE, false, a.data(), "CAP", 3));
  fill(RN, a.data());
  const std::string plain = print(a.data(), 0);
  const size_t upper = plain.find("         UPPER TRIANGULAR MATRIX        ");
  const size_t diagonal = plain.find("MATRIX DIAGONAL.");
  const size_t lower = plain.find("         LOWER TRIANGULAR MATRIX        ");
  ASSERT_NE(lower, std::string::npos);
  EXPECT_LT(upper, diagonal);
  EXPECT_LT(diagonal, lower);
  close(a.data());
}

// The first stored columns of the groups printed: a group's first window
// begins at its first column with the rows above it (the first group at
// equation 1).
std::vector<int64_t> group_starts(const std::string& text) {
  std::set<int64_t> starts{1};
  for (const std::string& l : test::lines(text)) {
    const size_t w = l.find("WINDOW (");
    if (w == std::string::npos) continue;
    const int64_t j1 = std::stoll(l.substr(w + 8, 7));
    const int64_t k1 = std::stoll(l.substr(l.find(',') + 1, 7));
    if (j1 > k1) starts.insert(j1);
  }
  return {starts.begin(), starts.end()};
}

// A profile file of several segments: one group when every record fits,
// pairs of segments when the pool holds two records.
TEST_F(MatrixPrint, SegmentsPrintInGroupsOfWhatFits) {
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make(RS, 300, fmt::PROFILE, false, a.data(), "GRP", 10, 512));
  const int64_t nseg = a[lua::NUMSEG];
  ASSERT_GE(nseg, 4);
  fill(RS, a.data());
  const std::string whole = print(a.data(), 1);
  EXPECT_EQ(group_starts(whole), std::vector<int64_t>{1});
  expect_cells(RS, a.data(), whole);

  // Leave room for the segment table and two records of "Matrix_Data".
  const std::vector<int64_t> t = segtab(a.data());
  const int64_t slot = std::max(a[lua::LENRLU], a[lua::LENDIA]);
  const int64_t keep = 3 * 300 + 4 * nseg + 64 + 2 * slot + slot / 2;
  const test::Region filler = test::get_region(zyk__maxreg_() - keep, "filler");
  ASSERT_GT(filler.words(), 0);
  const std::string pairs = print(a.data(), 1);
  std::vector<int64_t> want;
  for (int64_t s = 1; s <= nseg; s += 2) want.push_back(s > 1 ? t[size_t(2 * 300 + s - 2)] + 1 : 1);
  EXPECT_EQ(group_starts(pairs), want);
  expect_cells(RS, a.data(), pairs);

  // No room for the walk's regions: error 15, nothing left behind.
  const test::Region more = test::get_region(zyk__maxreg_() - 3 * 300 - 4 * nseg - 64 - slot / 2, "more");
  const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
  ipar(P::MFMAT) = 0;
  print(a.data(), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(nreg(), regions);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  EXPECT_EQ(ipar(P::MFMAT), 0);
  zyk__retreg(more.md1, more.md2);
  zyk__retreg(filler.md1, filler.md2);
  close(a.data());
}

struct Entered {
  int type;
  int64_t mfmat, state;
};
std::string entered_name(const testing::TestParamInfo<Entered>& i) {
  const char* fmt[] = {"", "profile", "block", "slab"};
  return std::string(type_name(i.param.type)) + "_" + fmt[i.param.mfmat] + "_state" +
         std::to_string(i.param.state);
}

// The order in which the rows or columns of an entry arrive.
std::vector<int64_t> arrival_order(int64_t n) {
  std::vector<int64_t> o;
  for (int64_t k = 0; k < n; ++k) o.push_back((7 * k + 5) % n + 1);
  return o;
}

class EnteredFiles : public MatrixPrint, public testing::WithParamInterface<Entered> {
 protected:
  static std::vector<int64_t> order(int64_t n) { return arrival_order(n); }
};

// A file on disk in an entry layout: the print converts every record into
// the stored layout (the same words as the file written plainly), writes
// it back and clears the entry state; a second print is the same text.
TEST_P(EnteredFiles, PrintConvertsRecordForRecord) {
  const auto [type, mfmat, state] = GetParam();
  const int64_t n = 13;
  std::array<int64_t, lua::WORDS> e{}, q{};
  ASSERT_TRUE(make(type, n, mfmat, false, e.data(), "ENT", 5, 512));
  ASSERT_TRUE(make(type, n, mfmat, false, q.data(), "PLN", 5, 512));
  fill(type, q.data());
  fill_entered(type, e.data(), state, order(n));
  const std::string first = print(e.data(), 1);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(e[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(file_words(e.data()), file_words(q.data()));
  EXPECT_EQ(print(e.data(), 1), first);
  EXPECT_EQ(print(q.data(), 1), first);
  close(e.data());
  close(q.data());
}

// The re-format into a second list of other units: the target holds the
// whole matrix in the stored layout, the input is converted in place, both
// lists leave the entry state.
TEST_P(EnteredFiles, RefmatCopiesTheConvertedMatrix) {
  const auto [type, mfmat, state] = GetParam();
  const int64_t n = 13;
  std::array<int64_t, lua::WORDS> e{}, q{}, t{};
  ASSERT_TRUE(make(type, n, mfmat, false, e.data(), "ENT", 5, 512));
  ASSERT_TRUE(make(type, n, mfmat, false, q.data(), "PLN", 5, 512));
  ASSERT_TRUE(make(type, n, mfmat, false, t.data(), "TGT", 5, 512));
  fill(type, q.data());
  fill_entered(type, e.data(), state, order(n));
  ipar(P::NERROR) = 0;
  zyk__refmat_(e.data(), t.data());
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(e[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(t[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(file_words(t.data()), file_words(q.data()));
  EXPECT_EQ(file_words(e.data()), file_words(q.data()));
  for (auto* l : {e.data(), q.data(), t.data()}) close(l);
}

std::vector<Entered> entered_cases() {
  std::vector<Entered> v;
  for (int64_t mfmat : {fmt::PROFILE, fmt::BLOCK})
    for (int t = RS; t <= CN; ++t) {
      v.push_back({t, mfmat, entry::ROWS});
      v.push_back({t, mfmat, is_nonsym(t) ? entry::COLUMNS : entry::WINDOW_UPPER});
      v.push_back({t, mfmat, entry::WINDOW_LOWER});
    }
  v.push_back({RN, fmt::SLAB, entry::WINDOW_LOWER});
  v.push_back({CN, fmt::SLAB, entry::WINDOW_LOWER});
  return v;
}
INSTANTIATE_TEST_SUITE_P(States, EnteredFiles, testing::ValuesIn(entered_cases()), entered_name);

// Files after factoring by the type's xxdaf_ (input: the plain file, with
// coefficient 1): the captions of ISTATE 2 and the diagonal of reciprocal
// pivots, whose first is 1/A(1, 1); then the file reads and prints again.
TEST_F(MatrixPrint, FactoredFiles) {
  using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                       int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  static constexpr Daf kDaf[] = {rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
  const std::pair<int, int64_t> kFiles[] = {{RS, fmt::PROFILE}, {CH, fmt::BLOCK}, {RN, fmt::SLAB}};
  for (const auto& [type, mfmat] : kFiles) {
    SCOPED_TRACE(std::string(type_name(type)) + " format " + std::to_string(mfmat));
    std::array<int64_t, lua::WORDS> in{}, f{};
    ASSERT_TRUE(make(type, 13, mfmat, false, in.data(), "FIN", 5, 512));
    ASSERT_TRUE(make(type, 13, mfmat, false, f.data(), "FAC", 5, 512));
    fill(type, in.data());
    int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
    const int64_t zero = 0, one = 1;
    const double coef[2] = {1.0, 0.0};
    const int64_t mdatau = ipar(P::MDATAU), lowasm = ipar(P::LOWASM);
    ipar(P::MDATAU) = 0;
    ipar(P::LOWASM) = 1;
    ipar(P::NERROR) = 0;
    kDaf[type - 1](in.data(), coef, &one, none, &zero, none, f.data(), nonex, nonex2, &zero);
    ipar(P::MDATAU) = mdatau;
    ipar(P::LOWASM) = lowasm;
    ASSERT_EQ(ipar(P::NERROR), 0);
    const std::string text = print(f.data(), 2);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_NE(text.find("DIAGONAL FACTOR RECIPROCALS."), std::string::npos);
    EXPECT_NE(text.find("LOWER TRIANGULAR MATRIX AFTER  FACTORING"), std::string::npos);
    EXPECT_EQ(text.find("BEFORE FACTORING"), std::string::npos);
    const Cells c = parse(text, is_complex(type), complex_diag(type));
    ASSERT_EQ(c.diagonal.count(1), 1u);
    EXPECT_TRUE(near(value_of(c.diagonal.at(1), false), 1.0 / A(type, 1, 1).real()));
    EXPECT_EQ(print(f.data(), 2), text);
    close(in.data());
    close(f.data());
  }
}

// Slab rows carry the equations that the interchanges of the earlier slabs
// brought there: pivot indices in the segment table (the slab factor's
// record) swap the labels of the later slabs' tables.
TEST_F(MatrixPrint, SlabRowsFollowTheInterchanges) {
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make(RN, 13, fmt::SLAB, false, a.data(), "SLB"));
  ASSERT_EQ(a[lua::NUMSEG], 2);
  ASSERT_EQ(a[lua::NEQBIO], 12);
  fill(RN, a.data());
  // Slab 1 exchanges equations 1 and 13.
  std::vector<int64_t> pivots(13);
  for (int64_t e = 1; e <= 13; ++e) pivots[size_t(e - 1)] = e;
  pivots[0] = 13;
  std::copy(pivots.begin(), pivots.end(), scratch_);
  const SegTable lay = segtab_layout(13, 2, fmt::SLAB, sym::NONSYMMETRIC, false);
  ASSERT_EQ(iotest::write_at(a[lua::TUNIT], double(lay.perm), offset(scratch_), 13), 0);
  const std::vector<std::string> ls = test::lines(print(a.data(), 2));
  // The table of [U] block (1, 2): its first row is equation 13's label;
  // the last table (slab 2's diagonal block) shows equation 13 as 1.
  const auto up = std::find_if(ls.begin(), ls.end(), [](const std::string& l) {
    return l.find("UPPER TRIANGULAR MATRIX AFTER  FACTORING") != std::string::npos;
  });
  ASSERT_NE(up, ls.end());
  EXPECT_EQ(std::stoll((up + 3)->substr(1, 7)), 13);
  EXPECT_EQ(std::stoll((up + 4)->substr(1, 7)), 2);
  EXPECT_EQ(std::stoll(ls[ls.size() - 2].substr(1, 7)), 1);
  close(a.data());
}

// An in-memory file cannot carry pending records (entries fill it in
// place): a non-zero entry state is printed as it lies and kept.
TEST_F(MatrixPrint, InMemoryFileKeepsItsEntryState) {
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make(CN, 9, fmt::BLOCK, true, a.data(), "MEM"));
  fill(CN, a.data());
  const std::string plain = print(a.data(), 1);
  a[lua::ENTRY] = entry::WINDOW_LOWER;
  EXPECT_EQ(print(a.data(), 1), plain);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(a[lua::ENTRY], entry::WINDOW_LOWER);
  a[lua::ENTRY] = entry::PLAIN;
  close(a.data());
}

// The re-format of a plain file: equal output units change no word of any
// file; a different {D} alone receives the diagonal and nothing else moves.
TEST_F(MatrixPrint, RefmatOfAPlainFile) {
  for (int type : {RS, CN}) {
    std::array<int64_t, lua::WORDS> a{}, x{};
    ASSERT_TRUE(make(type, 9, fmt::BLOCK, false, a.data(), "RFA"));
    ASSERT_TRUE(make(type, 9, fmt::BLOCK, false, x.data(), "RFX"));
    fill(type, a.data());
    const std::vector<double> before = file_words(a.data());
    const std::vector<int64_t> table_before = segtab(a.data());
    std::array<int64_t, lua::WORDS> same = a;
    ipar(P::NERROR) = 0;
    zyk__refmat_(a.data(), same.data());
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(file_words(a.data()), before);
    EXPECT_EQ(segtab(a.data()), table_before);

    // X's records are zero; its {D} becomes A's diagonal.
    write_records(type, x[lua::LUNIT], Records(size_t(x[lua::NUMRLU])), x[lua::LENRLU]);
    const std::vector<double> x_lower = all_words(x[lua::LUNIT], x[lua::NUMRLU] * x[lua::LENRLU]);
    std::array<int64_t, lua::WORDS> d_only = a;
    d_only[lua::DUNIT] = x[lua::DUNIT];
    zyk__refmat_(a.data(), d_only.data());
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(all_words(x[lua::DUNIT], a[lua::LENDIA]), all_words(a[lua::DUNIT], a[lua::LENDIA]));
    EXPECT_EQ(all_words(x[lua::LUNIT], x[lua::NUMRLU] * x[lua::LENRLU]), x_lower);
    EXPECT_EQ(file_words(a.data()), before);
    close(a.data());
    close(x.data());
  }
}

// Errors: an entry still open is refused with nothing read or written; a
// failed print (error 28) still converts and writes back every pending
// record. After every return the storage parameters, the regions and the
// routine stack are as before; the echo holds the list and ISTATE.
TEST_F(MatrixPrint, ErrorsLeaveTheLibraryAsItWas) {
  std::array<int64_t, lua::WORDS> e{}, q{};
  ASSERT_TRUE(make(RN, 13, fmt::BLOCK, false, e.data(), "ERR"));
  ASSERT_TRUE(make(RN, 13, fmt::BLOCK, false, q.data(), "ERQ"));
  fill(RN, q.data());
  fill_entered(RN, e.data(), entry::ROWS, arrival_order(13));
  const std::vector<double> pending = file_words(e.data());
  const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
  const int64_t params[4] = {P::MFMAT, P::NEQBLK, P::IJSTEP, P::NEQBIO};
  for (int k = 0; k < 4; ++k) ipar(params[k]) = 1000 + k;
  auto expect_as_before = [&] {
    EXPECT_EQ(nreg(), regions);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ipar(params[k]), 1000 + k);
  };

  e[lua::ENTRY] = 200;  // an open entry
  print(e.data(), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MMDIF);
  EXPECT_EQ(e[lua::ENTRY], 200);
  EXPECT_EQ(file_words(e.data()), pending);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO], zyk__locimd_(e.data()));
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 1], 1);
  expect_as_before();

  e[lua::ENTRY] = entry::ROWS;
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  const int64_t lupr = ipar(P::LUPR);
  ipar(P::LUPR) = 18;
  ipar(P::NERROR) = 0;
  const int64_t istate = 2;
  zykprm_(e.data(), &istate);
  ipar(P::LUPR) = lupr;
  unit_close(18);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 1], 2);
  EXPECT_EQ(e[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(file_words(e.data()), file_words(q.data()));
  expect_as_before();
  close(e.data());
  close(q.data());
}

// Files on disk entered by the library's own calls in shuffled order, in
// profile, block and slab storage: the row entry (zykrow_), the column
// entry (zykcol_) and the window entry (zykput_ in upper or lower mode).
// The print converts them (word 18 from 1, 2 for columns of rn and cn, 3
// or 4 for windows, to 0) and shows the same text as the matrix written
// plainly, a second print is identical, and the converted file factors and
// solves to the solution of the same matrix entered in library memory,
// both against LAPACK's solution of the dense matrix.
enum class By { rows, columns, upper_windows, lower_windows };
struct Called {
  int type;
  int64_t mfmat;
  By by;
};
std::string called_name(const testing::TestParamInfo<Called>& i) {
  const char* fmt[] = {"", "profile", "block", "slab"};
  static const char* kBy[] = {"_rows", "_columns", "_upper_windows", "_lower_windows"};
  return std::string(type_name(i.param.type)) + "_" + fmt[i.param.mfmat] + kBy[int(i.param.by)];
}

class EnteredByCalls : public MatrixPrint, public testing::WithParamInterface<Called> {
 protected:
  void SetUp() override {
    MatrixPrint::SetUp();
    for (int k : {P::MDATAU, P::LOWASM, P::IREST, P::IPRF, P::IPRA, P::IOSYNC})
      saved_.push_back({k, ipar(k)});
    ipar(P::MDATAU) = 0;
    ipar(P::LOWASM) = 1;
    ipar(P::IREST) = 0;
    ipar(P::IPRF) = ipar(P::IPRA) = 0;
  }

  // A of TYPE cut to the file's profile FIRST.
  static cplx value(int type, const std::vector<int64_t>& first, int64_t r, int64_t c) {
    return first[size_t(std::max(r, c) - 1)] <= std::min(r, c) ? A(type, r, c) : 0.0;
  }

  // A entered into LUA BY rows, columns (every line of ORDER) or windows;
  // a huge value where the profile does not reach.
  void enter(int type, int64_t* lua, By by, const std::vector<int64_t>& order) {
    const std::vector<int64_t> first = table(lua, 1, lua[lua::NUMEQ]);
    if (by == By::upper_windows || by == By::lower_windows) {
      const auto v = [&](int64_t r, int64_t c) {
        return first[size_t(std::max(r, c) - 1)] <= std::min(r, c) ? A(type, r, c) : cplx(1e30, 1e30);
      };
      ASSERT_EQ(windowtest::enter_by_windows(lua, is_complex(type) ? 2 : 1, by == By::upper_windows,
                                             v, uint64_t(7 * type + lua[lua::MFMAT])),
                0);
      return;
    }
    const bool columns = by == By::columns;
    using Entry = void (*)(const int64_t*, const double*, int64_t*);
    const Entry call = columns ? zykcol_ : zykrow_;
    const int64_t n = lua[lua::NUMEQ], w = is_complex(type) ? 2 : 1;
    ipar(P::NERROR) = 0;
    const int64_t start = 0, end = n + 1;
    call(&start, nullptr, lua);
    ASSERT_EQ(ipar(P::NERROR), 0) << "start";
    std::vector<double> line(size_t(w * n));
    for (const int64_t i : order) {
      for (int64_t k = 1; k <= n; ++k) {
        const int64_t r = columns ? k : i, c = columns ? i : k;
        const bool inside = first[size_t(std::max(r, c) - 1)] <= std::min(r, c);
        const cplx v = inside ? A(type, r, c) : cplx(1e30, 1e30);
        line[size_t(w * (k - 1))] = v.real();
        if (w == 2) line[size_t(w * (k - 1) + 1)] = v.imag();
      }
      call(&i, line.data(), lua);
      ASSERT_EQ(ipar(P::NERROR), 0) << "line " << i;
    }
    call(&end, nullptr, lua);
    ASSERT_EQ(ipar(P::NERROR), 0) << "end";
  }

  // LUA factored (a file on disk into a new file, one in memory in place)
  // and solved for B; the solution.
  std::vector<cplx> factor_and_solve(int type, int64_t* lua, const std::vector<cplx>& b) {
    using Df = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
    using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
    static constexpr Df kDf[] = {nullptr, rsdf_, rndf_, chdf_, csdf_, cndf_};
    static constexpr Ds kDs[] = {nullptr, rsds_, rnds_, chds_, csds_, cnds_};
    const int64_t n = lua[lua::NUMEQ], nt = is_complex(type) ? 2 : 1, one = 1, zero = 0;
    const bool memory = in_memory(lua[lua::LUNIT]);
    std::array<int64_t, lua::WORDS> luf{};
    int64_t* f = lua;
    if (!memory) {
      ipar(P::NERROR) = 0;
      zykom_(lua, "EFAC", luf.data(), 4);
      EXPECT_EQ(ipar(P::NERROR), 0);
      f = luf.data();
    }
    const int64_t none[10] = {};
    int64_t noout[10] = {};
    ipar(P::NERROR) = 0;
    kDf[type](lua, f, none, noout, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "factor";
    std::vector<double> bw(size_t(nt * n)), xw(size_t(nt * n), 0.0);
    for (int64_t i = 0; i < n; ++i) {
      bw[size_t(nt * i)] = b[size_t(i)].real();
      if (nt == 2) bw[size_t(2 * i + 1)] = b[size_t(i)].imag();
    }
    int64_t lub[10] = {}, lux[10] = {};
    zykov2_(&n, &nt, &one, bw.data(), &n, lub);
    zykov2_(&n, &nt, &one, xw.data(), &n, lux);
    kDs[type](f, lub, lux, &one, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "solve";
    zykcv_(lub);
    zykcv_(lux);
    if (!memory) close(luf.data());
    std::vector<cplx> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) x[size_t(i)] = nt == 2 ? cplx(xw[size_t(2 * i)], xw[size_t(2 * i + 1)]) : xw[size_t(i)];
    return x;
  }
};

TEST_P(EnteredByCalls, PrintConvertsAndTheFileFactorsAndSolves) {
  const auto [type, mfmat, by] = GetParam();
  const int64_t n = 13;
  std::array<int64_t, lua::WORDS> e{}, q{}, m{};
  ASSERT_TRUE(make(type, n, mfmat, false, e.data(), "ENT", 5, 512));
  ASSERT_TRUE(make(type, n, mfmat, false, q.data(), "PLN", 5, 512));
  ASSERT_TRUE(make(type, n, mfmat, true, m.data(), "MEM", 5, 512));
  fill(type, q.data());
  const std::vector<int64_t> order = arrival_order(n);
  enter(type, e.data(), by, order);
  enter(type, m.data(), by, order);
  ASSERT_FALSE(HasFatalFailure());
  const int64_t state = by == By::rows      ? entry::ROWS
                        : by == By::columns ? (is_nonsym(type) ? entry::COLUMNS : entry::ROWS)
                        : by == By::upper_windows && !is_nonsym(type) ? entry::WINDOW_UPPER
                                                                      : entry::WINDOW_LOWER;
  ASSERT_EQ(e[lua::ENTRY], state);
  ASSERT_EQ(m[lua::ENTRY], entry::PLAIN);

  const std::string text = print(e.data(), 1);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(e[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(text, print(q.data(), 1)) << "as the matrix written plainly";
  EXPECT_EQ(print(e.data(), 1), text) << "a second print";
  expect_cells(type, e.data(), text);

  // The extraction reads the converted file as A; a slab file's [U]
  // diagonal records, which the print does not show, included.
  const std::vector<int64_t> first = table(e.data(), 1, n);
  {
    using Ex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
    static constexpr Ex kEx[] = {nullptr, rsdex_, rndex_, chdex_, csdex_, cndex_};
    const int64_t w = is_complex(type) ? 2 : 1;
    std::vector<double> got(size_t(w * n * n));
    ipar(P::NERROR) = 0;
    kEx[type](e.data(), got.data(), &n, &n);
    EXPECT_EQ(ipar(P::NERROR), 0);
    int64_t wrong = 0;
    for (int64_t c = 1; c <= n; ++c)
      for (int64_t r = 1; r <= n; ++r) {
        const size_t k = size_t(w * ((r - 1) + (c - 1) * n));
        const cplx v(got[k], w == 2 ? got[k + 1] : 0.0);
        if (v != value(type, first, r, c) && ++wrong <= 5)
          ADD_FAILURE() << "A(" << r << ", " << c << ") = " << v << " want " << value(type, first, r, c);
      }
    EXPECT_EQ(wrong, 0) << "extracted";
  }

  // Factor and solve: the converted file and the memory-entered one give
  // LAPACK's solution of the dense matrix.
  std::vector<cplx> dense(size_t(n * n)), b(static_cast<size_t>(n));
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) dense[size_t((r - 1) + (c - 1) * n)] = value(type, first, r, c);
  for (int64_t i = 0; i < n; ++i)
    b[size_t(i)] = is_complex(type) ? cplx(std::sin(1.0 + double(i)), std::cos(2.0 * double(i))) : std::sin(1.0 + double(i));
  std::vector<cplx> lu = dense, want = b;
  std::vector<int> piv(static_cast<size_t>(n));
  const int nn = int(n), one = 1;
  int info = 0;
  zgesv_(&nn, &one, lu.data(), &nn, piv.data(), want.data(), &nn, &info);
  ASSERT_EQ(info, 0);
  const auto a = oracle::matrix<cplx>(n, [&](int64_t i, int64_t c) { return dense[size_t(i + c * n)]; });
  const double wn = oracle::max_abs(want);
  for (auto* l : {e.data(), m.data()}) {
    SCOPED_TRACE(l == m.data() ? "entered in memory" : "converted on disk");
    const std::vector<cplx> x = factor_and_solve(type, l, b);
    EXPECT_LE(oracle::difference_error(x, want, n, wn), oracle::kBound) << "against LAPACK";
    EXPECT_LE(oracle::backward_error(a, x, b), oracle::kBound) << "residual";
  }
  for (auto* l : {e.data(), q.data(), m.data()}) close(l);
}

std::vector<Called> called_cases() {
  std::vector<Called> v;
  for (int64_t mfmat : {fmt::PROFILE, fmt::BLOCK, fmt::SLAB})
    for (int t = RS; t <= CN; ++t)
      for (const By by : {By::rows, By::columns, By::upper_windows, By::lower_windows})
        if (mfmat != fmt::SLAB || is_nonsym(t)) v.push_back({t, mfmat, by});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Calls, EnteredByCalls, testing::ValuesIn(called_cases()), called_name);

}  // namespace
}  // namespace zyk
