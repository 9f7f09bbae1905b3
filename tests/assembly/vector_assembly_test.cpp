// Vector assembly: element vectors of submatrix files added into vector
// files, against plain loops over the elements, for real and complex data,
// fixed and variable records, parts and results in memory and on disk, and
// the errors of the checks.
#include <complex>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assembly/element_vectors.hpp"
#include "io/records/records.hpp"
#include "files/window_prints.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/oracle.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/reports/print_sections.hpp"
#include "zykdefc.h"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

// The equation lists of the elements of the tests: zeros, negatives,
// numbers above NUMEQ (and above LENREC) skipped, a repeated equation
// adding twice, an element of no equations.
const std::vector<std::vector<int64_t>> kLists = {
    {1, 4, 7}, {9, 9, 2}, {}, {0, 3, -2, 12, 40}, {5, 6, 7, 8, 10, 1}, {10}};

struct Sub {
  std::array<int64_t, lus::WORDS> lus{};
  int64_t numv = 0;
  std::vector<std::vector<cplx>> values;  // per element, NUMV vectors of n entries
};

class VectorAssembly : public FileObjects {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::IPRA) = 0;
  }

  // A submatrix file of the elements of kLists with NUMV vectors each,
  // NT 1 real or 2 complex values.
  // BUFS the words of the parts' sequential buffers (-1: none for fixed
  // records, 64 for variable ones).
  Sub make_sub(const std::string& name, int64_t numv, int64_t nt, bool fixed, std::mt19937_64& g,
               int64_t bufs = -1) {
    Sub s;
    s.numv = numv;
    int64_t maxn = 0;
    for (const auto& l : kLists) maxn = std::max<int64_t>(maxn, int64_t(l.size()));
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = ipar(P::LBUFSV) = bufs >= 0 ? bufs : (fixed ? 0 : 64);
    int64_t lenr = 1, leni = fixed ? maxn + 2 : -(maxn + 2), lenv = fixed ? maxn * numv * nt : -(maxn * numv * nt);
    int64_t numrec = int64_t(kLists.size());
    EXPECT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), s.lus.data(), name.size()); }), 0);
    std::uniform_real_distribution<double> u(-1, 1);
    int64_t ia = 1, va = 1;
    auto* w = scratch_;
    auto* d = reinterpret_cast<double*>(scratch_);
    for (size_t k = 0; k < kLists.size(); ++k) {
      const auto& l = kLists[k];
      const int64_t n = int64_t(l.size());
      w[0] = n;
      w[1] = 1;
      std::copy(l.begin(), l.end(), w + 2);
      const int64_t iw = n + 2;
      const double iaddr = fixed ? double(int64_t(k) * s.lus[lus::LENI] + 1) : double(ia);
      EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::IUNIT], &iaddr, w, &iw), 0);
      ia += iw;
      std::vector<cplx> vals(size_t(n * numv));
      for (auto& x : vals) x = cplx(u(g), nt == 2 ? u(g) : 0.0);
      s.values.push_back(vals);
      // Each vector record holds its element's words only: a fixed record
      // written short, or not at all for an element of no equations,
      // leaves a gap before the next one.
      const int64_t vw = n * numv * nt;
      std::fill(d, d + vw, 0.0);
      for (int64_t i = 0; i < n * numv; ++i) {
        d[i * nt] = vals[size_t(i)].real();
        if (nt == 2) d[i * nt + 1] = vals[size_t(i)].imag();
      }
      const double vaddr = fixed ? double(int64_t(k) * s.lus[lus::LENV] + 1) : double(va);
      if (vw > 0) {
        EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::VUNIT], &vaddr, d, &vw), 0);
      }
      va += vw;
    }
    return s;
  }

  struct Vectors {
    std::array<int64_t, lux::WORDS> lux{};
    int64_t* l() { return lux.data(); }
  };
  Vectors open_vectors(int64_t n, int64_t nt, int64_t nv, const std::string& name) {
    Vectors f;
    EXPECT_EQ(call([&] { zykov_(&n, &nt, &nv, name.c_str(), f.l(), name.size()); }), 0);
    return f;
  }
  // The NUMEQ values of every vector of F.
  std::vector<cplx> values(Vectors& f) {
    const int64_t lenrec = f.lux[lux::LENREC], nv = f.lux[lux::NUMVEC], n = f.lux[lux::NUMEQ];
    const int64_t nt = f.lux[lux::DTYPE];
    auto* s = reinterpret_cast<double*>(scratch_);
    EXPECT_EQ(iotest::read_at(f.lux[lux::UNIT], 1, offset(s), lenrec * nv), 0);
    std::vector<cplx> out;
    for (int64_t v = 0; v < nv; ++v)
      for (int64_t i = 0; i < n; ++i) {
        const double* p = s + v * lenrec + i * nt;
        out.push_back(nt == 2 ? cplx(p[0], p[1]) : cplx(p[0], 0));
      }
    return out;
  }
  void put(Vectors& f, const std::vector<cplx>& vals) {
    const int64_t lenrec = f.lux[lux::LENREC], nv = f.lux[lux::NUMVEC], n = f.lux[lux::NUMEQ];
    const int64_t nt = f.lux[lux::DTYPE];
    auto* s = reinterpret_cast<double*>(scratch_);
    std::fill(s, s + lenrec * nv, 0.0);
    for (int64_t v = 0; v < nv; ++v)
      for (int64_t i = 0; i < n; ++i) {
        double* p = s + v * lenrec + i * nt;
        p[0] = vals[size_t(v * n + i)].real();
        if (nt == 2) p[1] = vals[size_t(v * n + i)].imag();
      }
    ASSERT_EQ(iotest::write_at(f.lux[lux::UNIT], 1, offset(s), lenrec * nv), 0);
  }
  static int64_t dav(int64_t nt, int64_t* lux1, const int64_t* table, int64_t nsub, int64_t* lux2) {
    return call([&] { (nt == 2 ? csdav_ : rsdav_)(lux1, table, &nsub, lux2); });
  }
};

// The reference: START plus, for every file and element, vector v of the
// element (v up to the file's NUMV) at its equations in 1..N.
std::vector<cplx> reference(std::vector<cplx> start, const std::vector<const Sub*>& subs, int64_t n,
                            int64_t nv) {
  for (const Sub* s : subs)
    for (size_t k = 0; k < kLists.size(); ++k) {
      const auto& l = kLists[k];
      const int64_t ne = int64_t(l.size());
      for (int64_t v = 0; v < std::min(nv, s->numv); ++v)
        for (int64_t i = 0; i < ne; ++i)
          if (l[size_t(i)] >= 1 && l[size_t(i)] <= n)
            start[size_t(v * n + l[size_t(i)] - 1)] += s->values[k][size_t(v * ne + i)];
    }
  return start;
}

// Random values of COUNT entries, with imaginary parts for NT 2.
std::vector<cplx> random_values(std::mt19937_64& g, int64_t count, int64_t nt) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cplx> v(static_cast<size_t>(count));
  for (auto& x : v) x = cplx(u(g), nt == 2 ? u(g) : 0);
  return v;
}

// The LUS table of the files, 25 words apart.
std::vector<int64_t> table_of(const std::vector<const Sub*>& subs) {
  std::vector<int64_t> t;
  for (const Sub* s : subs) t.insert(t.end(), s->lus.begin(), s->lus.end());
  return t;
}

// Each entry: the start value and at most one value of each list of each
// of the two files gathered into it.
void expect_near(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  ASSERT_EQ(got.size(), want.size());
  int64_t terms = 1;
  for (const auto& l : kLists) terms += 2 * int64_t(l.size());
  const double scale = std::max(1.0, oracle::max_abs(want));
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(oracle::difference_error(got[i], want[i], terms, scale), oracle::kBound) << i;
}

// Two files with NUMV 4 and 2 into 5 vectors of 10 equations, from zero,
// from another file and onto the result itself.
TEST_F(VectorAssembly, MatchesPlainLoops) {
  std::mt19937_64 g(11);
  int file = 0;
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    for (bool fixed : {true, false}) {
      for (Place parts : {Place::Memory, Place::DiskSync}) {
        for (Place result : {Place::Memory, Place::DiskSync}) {
          for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("type " + std::to_string(nt) + (fixed ? " fixed" : " variable") +
                         " parts " + place_name(parts) + " result " + place_name(result) +
                         " start " + std::to_string(start));
            const std::string tag = std::to_string(++file);
            place(parts);
            Sub a = make_sub("SA" + tag, 4, nt, fixed, g), b = make_sub("SB" + tag, 2, nt, fixed, g);
            const std::vector<int64_t> table = table_of({&a, &b});
            place(result);
            const int64_t n = 10, nv = 5;
            Vectors x2 = open_vectors(n, nt, nv, "XB" + tag), x1 = open_vectors(n, nt, nv, "XA" + tag);
            const std::vector<cplx> s0 = random_values(g, n * nv, nt);
            std::array<int64_t, lux::WORDS> none{};
            int64_t* lux1 = none.data();
            std::vector<cplx> want0(s0.size());
            if (start == 1) {
              put(x1, s0);
              lux1 = x1.l();
              want0 = s0;
            } else if (start == 2) {
              put(x2, s0);
              lux1 = x2.l();
              want0 = s0;
            }
            ASSERT_EQ(dav(nt, lux1, table.data(), 2, x2.l()), 0);
            expect_near(values(x2), reference(want0, {&a, &b}, n, nv));
            for (Vectors* f : {&x1, &x2}) zykcv_(f->l());
            zykcs_(a.lus.data());
            zykcs_(b.lus.data());
          }
        }
      }
    }
  }
}

// Parts of fixed records straight on disk, and parts of fixed and of
// variable records behind the two sequential buffers of a page slot (held
// in memory until their records outgrew buffers of 8 words, shorter than
// most records; a variable part on disk always is such a part): the
// result is the plain loops' one.
TEST_F(VectorAssembly, PartsOnDiskAndBehindPageBuffers) {
  struct Case {
    const char* what;
    bool fixed;
    int64_t bufs;
    bool paged;
  };
  const Case cases[] = {{"fixed on disk", true, 0, false},
                        {"fixed paged", true, 8, true},
                        {"variable paged", false, 8, true}};
  std::mt19937_64 g(16);
  int file = 0;
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " type " + std::to_string(nt));
      const std::string tag = std::to_string(++file);
      place(Place::DiskSync);
      Sub a = make_sub("SD" + tag, 4, nt, c.fixed, g, c.bufs);
      Sub b = make_sub("SE" + tag, 2, nt, c.fixed, g, c.bufs);
      for (const Sub* s : {&a, &b})
        for (int w : {lus::IUNIT, lus::VUNIT}) {
          const int64_t kind = fil_at(fil::MEMKIND, int(s->lus[size_t(w)]));
          if (c.paged)
            EXPECT_GT(kind, 0) << "paged";
          else
            EXPECT_EQ(kind, memkind::DISK);
        }
      const std::vector<int64_t> table = table_of({&a, &b});
      const int64_t n = 10, nv = 5;
      Vectors x = open_vectors(n, nt, nv, "XD" + tag);
      const std::vector<cplx> s0 = random_values(g, n * nv, nt);
      put(x, s0);
      ASSERT_EQ(dav(nt, x.l(), table.data(), 2, x.l()), 0);
      expect_near(values(x), reference(s0, {&a, &b}, n, nv));
      zykcv_(x.l());
      zykcs_(a.lus.data());
      zykcs_(b.lus.data());
    }
  }
}

// A result on disk goes in batches of what the pool grants: with room
// for 1, 3 and all 5 vectors (the progress lines name the batches), from
// zero, from another file and onto the result itself, the vectors hold
// the bits of the one-batch result, and each batch prints its vectors.
TEST_F(VectorAssembly, BatchesOfWhatThePoolGrants) {
  std::mt19937_64 g(17);
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    place(Place::Memory);
    const std::string tn = std::to_string(nt);
    Sub a = make_sub("SG" + tn, 4, nt, true, g), b = make_sub("SH" + tn, 2, nt, true, g);
    const std::vector<int64_t> table = table_of({&a, &b});
    const int64_t n = 10, nv = 5;
    const std::vector<cplx> s0 = random_values(g, n * nv, nt);
    // The element regions: one integer record and a word, one vector record.
    const int64_t malign = std::max<int64_t>(ipar(P::MALIGN), 1);
    const auto aligned = [&](int64_t w) { return (w + malign - 1) / malign * malign; };
    const int64_t elements = aligned(a.lus[lus::LENI] + 1) + aligned(a.lus[lus::LENV]);
    for (int start = 0; start < 3; ++start) {
      std::vector<cplx> whole;
      for (int64_t room : {nv, int64_t(3), int64_t(1)}) {
        SCOPED_TRACE("type " + tn + " start " + std::to_string(start) + " room " +
                     std::to_string(room));
        const std::string tag = tn + std::to_string(start) + std::to_string(room);
        place(Place::DiskSync);
        Vectors x2 = open_vectors(n, nt, nv, "XG" + tag), x1 = open_vectors(n, nt, nv, "XH" + tag);
        std::array<int64_t, lux::WORDS> none{};
        int64_t* lux1 = start == 0 ? none.data() : start == 1 ? x1.l() : x2.l();
        put(start == 1 ? x1 : x2, s0);
        const int64_t lenrec = x2.lux[lux::LENREC];
        const int64_t free_words = elements + room * lenrec + lenrec / 2;
        const int64_t extra = zyk__maxreg_() - free_words;
        ASSERT_GT(extra, 0);
        const auto filler = test::get_region(extra, "filler");
        ASSERT_EQ(zyk__maxreg_(), free_words);
        std::string text;
        {
          test::MemoryPrintUnit pr;
          ipar(P::IPRA) = 2 | 4 | 8;
          const int64_t err = dav(nt, lux1, table.data(), 2, x2.l());
          ipar(P::IPRA) = 0;
          text = pr.text();
          zyk__retreg(filler.md1, filler.md2);
          ASSERT_EQ(err, 0);
        }
        // The first and last vector of each progress line.
        std::vector<std::pair<int64_t, int64_t>> got, want;
        for (int64_t f = 1; f <= nv; f += room) want.emplace_back(f, std::min(nv, f + room - 1));
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
          long long f = 0, l = 0;
          if (line.find("VECTOR ASSEMBLY") != std::string::npos &&
              std::sscanf(line.c_str() + line.find_first_of("0123456789"), "%lld%*[^0-9]%lld", &f,
                          &l) == 2)
            got.emplace_back(f, l);
        }
        EXPECT_EQ(got, want) << text;
        const std::vector<cplx> result = values(x2);
        // Each batch prints the element vectors it adds (those of its
        // vectors that each file has), then its own vectors under their
        // numbers.
        const auto sec = test::print_sections(text, {"SUBVECTOR FILE(", "X-VECTORS."});
        size_t at = 0;
        for (const auto& [first, last] : want) {
          for (int f = 0; f < 2; ++f) {
            const Sub& sub = f == 0 ? a : b;
            for (size_t k = 0; k < kLists.size(); ++k) {
              const size_t ne = kLists[k].size();
              if (ne == 0 || sub.numv < first) continue;
              ASSERT_LT(at, sec.size());
              char cap[64];
              std::snprintf(cap, sizeof cap, "SUBVECTOR FILE( %d), RECORD(%7zu)", f + 1, k + 1);
              const test::PrintSection& ps = sec[at++];
              EXPECT_EQ(ps.caption, cap);
              ASSERT_EQ(ps.rows.size(), ne);
              const int64_t shown = std::min(last, sub.numv) - first + 1;
              for (size_t i = 0; i < ne; ++i) {
                ASSERT_EQ(ps.rows[i].values.size(), size_t(shown * nt));
                for (int64_t v = 0; v < shown; ++v) {
                  const cplx e = sub.values[k][size_t(first - 1 + v) * ne + i];
                  EXPECT_TRUE(test::shows(ps.rows[i].values[size_t(v * nt)], e.real()))
                      << cap << " " << i << "," << v;
                }
              }
            }
          }
          for (int64_t v = first; v <= last; ++v) {
            ASSERT_LT(at, sec.size());
            char cap[32];
            std::snprintf(cap, sizeof cap, "VECTOR(%5lld) X-VECTORS.", (long long)v);
            const test::PrintSection& ps = sec[at++];
          EXPECT_EQ(ps.caption, cap);
          ASSERT_EQ(ps.rows.size(), size_t(n));
          for (int64_t i = 0; i < n; ++i) {
            const cplx r = result[size_t((v - 1) * n + i)];
            ASSERT_EQ(ps.rows[size_t(i)].values.size(), size_t(nt));
            EXPECT_TRUE(test::shows(ps.rows[size_t(i)].values[0], r.real())) << v << "," << i;
            if (nt == 2) {
              EXPECT_TRUE(test::shows(ps.rows[size_t(i)].values[1], r.imag())) << v << "," << i;
            }
          }
        }
        }
        EXPECT_EQ(at, sec.size());
        if (room == nv) {
          whole = result;
          expect_near(whole, reference(start == 0 ? std::vector<cplx>(s0.size()) : s0, {&a, &b}, n, nv));
        } else {
          EXPECT_EQ(result, whole);
        }
        zykcv_(x1.l());
        zykcv_(x2.l());
      }
    }
    zykcs_(a.lus.data());
    zykcs_(b.lus.data());
  }
}

// IPRA bit 8 prints each element's vectors of the batch as they are added,
// bit 4 the batch's assembled vectors (equations 1..NUMEQ) after its
// write: the text equals the element and vector prints of the expected
// values, in that order.
TEST_F(VectorAssembly, PrintsElementVectorsAndTheAssembledBatch) {
  std::mt19937_64 g(14);
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    for (Place result : {Place::Memory, Place::DiskSync}) {
      SCOPED_TRACE("type " + std::to_string(nt) + " result " + place_name(result));
      const std::string tag = std::to_string(nt) + place_name(result);
      place(Place::Memory);
      Sub a = make_sub("SV" + tag, 2, nt, true, g);
      place(result);
      const int64_t n = 10, nv = 2;
      Vectors x = open_vectors(n, nt, nv, "XV" + tag);
      std::array<int64_t, lux::WORDS> none{};
      std::string got, want;
      {
        test::MemoryPrintUnit pr;
        ipar(P::IPRA) = 4 | 8;
        ASSERT_EQ(dav(nt, none.data(), a.lus.data(), 1, x.l()), 0);
        ipar(P::IPRA) = 0;
        got = pr.text();
      }
      const auto words = [&](const std::vector<cplx>& v) {
        std::vector<double> w;
        for (const cplx& c : v) {
          w.push_back(c.real());
          if (nt == 2) w.push_back(c.imag());
        }
        return w;
      };
      {
        test::MemoryPrintUnit pr;
        const int64_t ifile = 1, first = 1;
        for (size_t k = 0; k < kLists.size(); ++k) {
          const int64_t irec = int64_t(k) + 1, ne = int64_t(kLists[k].size());
          if (ne == 0) continue;
          const auto w = words(a.values[k]);
          zyk__prtelv_(&irec, &ifile, &nt, w.data(), &ne, kLists[k].data(), &first, &nv);
        }
        const auto w = words(reference(std::vector<cplx>(size_t(n * nv)), {&a}, n, nv));
        const int64_t one = 1, last = nv, cap = 11;
        zyk__prtvec_(w.data(), &nt, &one, &n, &one, &last, &n, &cap);
        want = pr.text();
      }
      EXPECT_EQ(got, want);
      // Read back: each element's caption, its equations and vectors, then
      // each assembled vector under its caption, equations 1..NUMEQ.
      const auto sec = test::print_sections(got, {"SUBVECTOR FILE(", "X-VECTORS."});
      const auto want_x = reference(std::vector<cplx>(size_t(n * nv)), {&a}, n, nv);
      const auto check_row = [&](const test::PrintRow& row, int64_t label,
                                 const std::vector<cplx>& vals) {
        EXPECT_EQ(row.label, label);
        ASSERT_EQ(row.values.size(), vals.size() * size_t(nt));
        for (size_t j = 0; j < vals.size(); ++j) {
          EXPECT_TRUE(test::shows(row.values[j * size_t(nt)], vals[j].real()))
              << row.values[j * size_t(nt)] << " " << vals[j];
          if (nt == 2) {
            EXPECT_TRUE(test::shows(row.values[j * 2 + 1], vals[j].imag())) << vals[j];
          }
        }
      };
      size_t at = 0;
      char cap[64];
      for (size_t k = 0; k < kLists.size(); ++k) {
        const size_t ne = kLists[k].size();
        if (ne == 0) continue;
        ASSERT_LT(at, sec.size());
        std::snprintf(cap, sizeof cap, "SUBVECTOR FILE( 1), RECORD(%7zu)", k + 1);
        EXPECT_EQ(sec[at].caption, cap);
        ASSERT_EQ(sec[at].rows.size(), ne);
        for (size_t i = 0; i < ne; ++i)
          check_row(sec[at].rows[i], kLists[k][i], {a.values[k][i], a.values[k][ne + i]});
        ++at;
      }
      for (int64_t v = 1; v <= nv; ++v, ++at) {
        ASSERT_LT(at, sec.size());
        std::snprintf(cap, sizeof cap, "VECTOR(%5lld) X-VECTORS.", (long long)v);
        EXPECT_EQ(sec[at].caption, cap);
        ASSERT_EQ(sec[at].rows.size(), size_t(n));
        for (int64_t i = 0; i < n; ++i)
          check_row(sec[at].rows[size_t(i)], i + 1, {want_x[size_t((v - 1) * n + i)]});
      }
      EXPECT_EQ(at, sec.size());
      zykcv_(x.l());
      zykcs_(a.lus.data());
    }
  }
}

// A result over the caller's array with LDA > N: the rows beyond N keep
// their values, equations above N are skipped.
TEST_F(VectorAssembly, ArrayResultKeepsItsPaddingRows) {
  std::mt19937_64 g(12);
  place(Place::Memory);
  Sub a = make_sub("SP", 2, 1, true, g);
  const int64_t n = 8, lda = 13, nv = 2, nt = 1;
  auto* arr = reinterpret_cast<double*>(buffer(lda * nv));
  std::fill(arr, arr + lda * nv, 99.0);
  Vectors x;
  ASSERT_EQ(call([&] { zykov2_(&n, &nt, &nv, arr, &lda, x.l()); }), 0);
  std::array<int64_t, lux::WORDS> none{};
  ASSERT_EQ(dav(1, none.data(), a.lus.data(), 1, x.l()), 0);
  const auto want = reference(std::vector<cplx>(size_t(n * nv)), {&a}, n, nv);
  for (int64_t v = 0; v < nv; ++v) {
    for (int64_t i = 0; i < n; ++i) EXPECT_NEAR(arr[v * lda + i], want[size_t(v * n + i)].real(), 1e-14);
    for (int64_t i = n; i < lda; ++i) EXPECT_EQ(arr[v * lda + i], 99.0) << v << "," << i;
  }
  zykcv_(x.l());
  zykcs_(a.lus.data());
}

// The checks and their errors; no region is left taken.
TEST_F(VectorAssembly, CheckErrors) {
  std::mt19937_64 g(13);
  place(Place::Memory);
  Sub a = make_sub("SE", 2, 1, true, g);
  Vectors x = open_vectors(10, 1, 3, "XE"), y = open_vectors(10, 1, 2, "YE"),
          c = open_vectors(10, 2, 3, "CE");
  std::array<int64_t, lux::WORDS> none{};
  int64_t no_vectors[lus::WORDS];
  {
    int64_t lenr = 1, leni = 8, lenv = 0, numv = 0, numrec = 2;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SN", no_vectors, 2); }), 0);
  }
  int64_t empty[lus::WORDS] = {};
  EXPECT_EQ(dav(1, none.data(), a.lus.data(), 0, x.l()), err::NOWORK);
  EXPECT_EQ(dav(1, y.l(), a.lus.data(), 1, x.l()), err::VVDIF);
  EXPECT_EQ(dav(2, none.data(), a.lus.data(), 1, x.l()), err::VDDIF);
  EXPECT_EQ(dav(1, none.data(), a.lus.data(), 1, c.l()), err::VDDIF);
  EXPECT_EQ(dav(1, none.data(), no_vectors, 1, x.l()), err::SUBZERO);
  EXPECT_EQ(dav(1, none.data(), empty, 1, x.l()), err::SUBZERO);
  set_startup_state(6);
  EXPECT_EQ(dav(1, none.data(), a.lus.data(), 1, x.l()), err::ZYKINI);
  set_startup_state(5);
  EXPECT_EQ(dav(1, none.data(), a.lus.data(), 1, x.l()), 0);
  zykcs_(no_vectors);
  zykcs_(a.lus.data());
  for (Vectors* f : {&x, &y, &c}) zykcv_(f->l());
}

// An equation list longer than LENI, or element vectors longer than LENV,
// is error 34 with the words needed and available: nothing is read past
// the record.
TEST_F(VectorAssembly, RecordsLongerThanTheirPartAreErrorThirtyFour) {
  place(Place::Memory);
  ipar(P::LBUFSI) = ipar(P::LBUFSR) = ipar(P::LBUFSV) = 0;
  struct Case {
    const char* what;
    int64_t leni, lenv, n, needed, available;
  };
  const Case cases[] = {{"equation list", 4, 8, 3, 5, 4}, {"element vectors", 5, 5, 3, 6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t l[lus::WORDS];
    int64_t lenr = 1, leni = c.leni, lenv = c.lenv, numv = 2, numrec = 1;
    ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SL", l, 2); }), 0);
    int64_t* w = scratch_;
    const int64_t words = std::min(c.n + 2, c.leni);
    w[0] = c.n;
    w[1] = 1;
    w[2] = 1, w[3] = 2, w[4] = 3;
    const double at = 1;
    ASSERT_EQ(zyk__zykwrt_(&l[lus::IUNIT], &at, w, &words), 0);
    Vectors x = open_vectors(4, 1, 2, "XL");
    std::array<int64_t, lux::WORDS> none{};
    EXPECT_EQ(dav(1, none.data(), l, 1, x.l()), err::VALUE);
    EXPECT_EQ(detail(1), c.needed);
    EXPECT_EQ(detail(2), c.available);
    zykcv_(x.l());
    zykcs_(l);
  }
}

// The batch kernel for vectors 3..5: a file of NUMV 4 adds its vectors 3
// and 4, one of NUMV 2 (below FIRST) nothing.
TEST_F(VectorAssembly, BatchOfLaterVectors) {
  std::mt19937_64 g(15);
  for (Place parts : {Place::Memory, Place::DiskSync}) {
    SCOPED_TRACE(place_name(parts));
    place(parts);
    Sub a = make_sub(std::string("SK") + place_name(parts), 4, 1, true, g);
    Sub b = make_sub(std::string("SL") + place_name(parts), 2, 1, true, g);
    const std::vector<int64_t> table = table_of({&a, &b});
    const int64_t ldv = 10, first = 3, last = 5, nsub = 2;
    auto* v = reinterpret_cast<double*>(buffer(ldv * 3));
    std::fill(v, v + ldv * 3, 0.0);
    const int64_t iaddr = offset(buffer(64)), vaddr = offset(buffer(256));
    ASSERT_EQ(zyk__rscvsb_(v, &ldv, &first, &last, table.data(), &nsub, &vaddr, &iaddr), 0);
    // Vectors 1..5 of the reference; the batch holds 3..5.
    const auto want = reference(std::vector<cplx>(size_t(ldv * 5)), {&a}, ldv, 4);
    for (int64_t k = 0; k < 3; ++k)
      for (int64_t i = 0; i < ldv; ++i)
        EXPECT_NEAR(v[k * ldv + i], k < 2 ? want[size_t((k + 2) * ldv + i)].real() : 0.0, 1e-14)
            << k << "," << i;
    zykcs_(a.lus.data());
    zykcs_(b.lus.data());
  }
}

}  // namespace
