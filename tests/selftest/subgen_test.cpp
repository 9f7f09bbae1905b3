// The element files of the self-test: subgen_ writes them, the test reads
// the records back and sums them. The element matrices add up to test
// matrix 1 on the profile (diagonal one unit more per coupling, the unit
// off-diagonal value at each column's first row), and the load vectors to
// the unit vectors, with h more at LOWEQ(v) for each file of storage type
// 5; the records print under the assembly's element bit.
#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "exec/text/text.hpp"
#include "exec/text/units.hpp"
#include "selftest/subgen.hpp"
#include "zykchr.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/reports/memory_print_unit.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

// Equation 4 is coupled to nothing below it; 6 reaches back to 1.
const std::vector<int64_t> kProfile = {1, 1, 2, 4, 4, 1, 6};
// One record as read back.
struct Record {
  std::vector<int64_t> ieq;
  int64_t type;
  std::vector<cplx> values, vectors;
};

class Subgen : public FileObjects {
 protected:
  int64_t t = 1, nv = 3;
  int64_t leni = 4;  // 0: variable-length records
  std::vector<int64_t> profile = kProfile;

  // Opens one file per set bit of ISUB and runs subgen_.
  std::vector<std::array<int64_t, lus::WORDS>> generate(int64_t isub, int64_t isym) {
    std::vector<std::array<int64_t, lus::WORDS>> lists;
    int64_t nsub = 0;
    const int64_t n = int64_t(profile.size());
    std::vector<int64_t> all(size_t(5 * lus::WORDS), 0);
    for (int k = 0; k < 5; ++k) {
      if (!((isub >> k) & 1)) continue;
      const int64_t lenr = (k < 2 ? 4 : k < 4 ? 3 : 2) * t, lenv = 2 * t * nv, numrec = k == 4 ? 2 * n - 1 : n;
      const std::string name = "SUBM" + std::to_string(k + 1);
      EXPECT_EQ(call([&] {
                  zykos_(&lenr, &leni, &lenv, &nv, &numrec, name.c_str(), &all[size_t(nsub * lus::WORDS)],
                         name.size());
                }),
                0);
      ++nsub;
    }
    EXPECT_EQ(call([&] { subgen_(profile.data(), &n, &nv, all.data(), &nsub, &isub, &t, &isym); }), 0);
    for (int64_t f = 0; f < nsub; ++f) {
      std::array<int64_t, lus::WORDS> l{};
      std::copy_n(&all[size_t(f * lus::WORDS)], lus::WORDS, l.begin());
      lists.push_back(l);
    }
    return lists;
  }

  // Reads the NUMREC records of a file back: fixed-length records at their
  // record lengths, variable-length ones back to back in their own lengths.
  std::vector<Record> records(const std::array<int64_t, lus::WORDS>& l) {
    std::vector<Record> v;
    const bool variable = l[lus::FORMAT] == 1;
    // Pool words for one record, taken once: the fixture's regions stay
    // taken until the test ends.
    if (in_ == nullptr) {
      in_ = buffer(8);
      r_ = reinterpret_cast<double*>(buffer(16));
      vec_ = reinterpret_cast<double*>(buffer(4 * 50));
    }
    double* r = r_;
    int64_t* in = in_;
    double* vec = vec_;
    int64_t ar = 1, ai = 1, av = 1;
    for (int64_t rec = 0; rec < l[lus::NUMREC]; ++rec) {
      Record x;
      const int64_t two = 2, at = ai + 2;
      zykred_(&l[lus::IUNIT], &ai, in, &two);
      zykred_(&l[lus::IUNIT], &at, in + 2, &in[0]);
      const int64_t w = in[0];
      x.type = in[1];
      x.ieq.assign(in + 2, in + 2 + w);
      const int64_t nval = (w == 1 ? 1 : x.type < 3 ? 4 : x.type < 5 ? 3 : 2) * t, nvec = w * t * nv;
      zykred_(&l[lus::RUNIT], &ar, r, &nval);
      zykred_(&l[lus::VUNIT], &av, vec, &nvec);
      ai += variable ? w + 2 : l[lus::LENI];
      ar += variable ? nval : l[lus::LENR];
      av += variable ? nvec : l[lus::LENV];
      for (int64_t q = 0; q < nval / t; ++q) x.values.push_back(t == 1 ? cplx(r[q]) : cplx(r[2 * q], r[2 * q + 1]));
      for (int64_t q = 0; q < nvec / t; ++q)
        x.vectors.push_back(t == 1 ? cplx(vec[q]) : cplx(vec[2 * q], vec[2 * q + 1]));
      v.push_back(x);
    }
    return v;
  }

 private:
  int64_t* in_ = nullptr;
  double* r_ = nullptr;
  double* vec_ = nullptr;
};

// The sum of the element records of all files: the diagonal, and for each
// coupling (e, lo), lo < e, the value at the lower position (e, lo) and,
// where the record holds it apart (full storage types 1 and 2), at the
// upper position (lo, e). Packed and one-column records hold one value for
// both, the lower one for Hermitian data.
struct ElementSum {
  std::map<int64_t, cplx> diagonal;
  std::map<std::pair<int64_t, int64_t>, cplx> lower, upper;

  void add(const Record& x) {
    if (x.ieq.size() == 1) {
      diagonal[x.ieq[0]] += x.values[0];
      return;
    }
    const int64_t lo = x.ieq[0], e = x.ieq[1];
    const std::vector<cplx>& r = x.values;
    switch (x.type) {
      case 1:  // column by column: R(2,1) then R(1,2)
        diagonal[lo] += r[0], lower[{e, lo}] += r[1], upper[{lo, e}] += r[2], diagonal[e] += r[3];
        break;
      case 2:  // row by row
        diagonal[lo] += r[0], upper[{lo, e}] += r[1], lower[{e, lo}] += r[2], diagonal[e] += r[3];
        break;
      case 3:
      case 4:
        diagonal[lo] += r[0], lower[{e, lo}] += r[1], diagonal[e] += r[2];
        break;
      default:  // the column of LIST(2): its coupling, then its diagonal
        lower[{e, lo}] += r[0], diagonal[e] += r[1];
    }
  }
};

struct SubgenCase {
  const char* name;
  int64_t dtype, isym, isub, leni;
  Place place;
};

// Summed over the files, the elements are one copy of the chain: diagonal
// d (1 + couplings below the equation), at each coupling the lower value l
// and the upper value u; general data d = 1 (1 + i complex), l = u = -d;
// Hermitian d = 2, l = -1 - i, u = -1 + i. The load vectors sum to the
// unit vectors, h more at LOWEQ(v) for each file of storage type 5.
TEST_F(Subgen, FilesSumToTheChainAndUnitLoads) {
  const SubgenCase cases[] = {
      {"rs five types, memory", 1, 1, 31, 4, Place::Memory},
      {"rs five types, disk", 1, 1, 31, 4, Place::DiskSync},
      {"rn types 1 and 2", 1, 2, 3, 4, Place::DiskSync},
      {"cs five types, memory", 2, 1, 31, 4, Place::Memory},
      {"cn types 1 and 2, disk", 2, 2, 3, 4, Place::DiskSync},
      {"ch five types, disk", 2, 3, 31, 4, Place::DiskSync},
      {"ch five types, variable records", 2, 3, 31, 0, Place::DiskSync},
      {"rs types 1 and 3 at one half, variable, memory", 1, 1, 5, 0, Place::Memory},
      {"cs type 5, variable", 2, 1, 16, 0, Place::DiskSync},
  };
  const int64_t n = int64_t(kProfile.size());
  // Small buffers of the variable-length parts: fifteen of them share the
  // test's pool.
  ipar(P::LBUFSR) = ipar(P::LBUFSI) = ipar(P::LBUFSV) = 256;
  for (const SubgenCase& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.place);
    t = c.dtype;
    leni = c.leni;
    const auto lists = generate(c.isub, c.isym);
    const int64_t nfiles = std::popcount(uint64_t(c.isub));
    ASSERT_EQ(int64_t(lists.size()), nfiles);
    const double h = 1.0 / double(nfiles);
    ElementSum sum;
    std::vector<cplx> loads(size_t(n * nv), 0.0);
    int64_t type5_files = 0;
    for (size_t f = 0; f < lists.size(); ++f) {
      EXPECT_EQ(lists[f][lus::FORMAT], c.leni == 0 ? 1 : 0);
      const std::vector<Record> recs = records(lists[f]);
      const int64_t type = recs.empty() ? 0 : recs.front().type;
      type5_files += type == 5;
      // One record per equation; type 5 one more per coupling (equation 4
      // has none).
      EXPECT_EQ(int64_t(recs.size()), type == 5 ? 2 * n - 1 - 1 : n);
      for (const Record& x : recs) {
        EXPECT_EQ(x.type, type);
        sum.add(x);
        for (int64_t v = 0; v < nv; ++v)
          for (size_t q = 0; q < x.ieq.size(); ++q)
            loads[size_t((x.ieq[q] - 1) + v * n)] += x.vectors[size_t(v) * x.ieq.size() + q];
      }
      zykcs_(const_cast<int64_t*>(lists[f].data()));
    }
    const bool herm = c.isym == 3;
    const cplx d = herm ? cplx(2) : c.dtype == 1 ? cplx(1) : cplx(1, 1);
    const cplx l = herm ? cplx(-1, -1) : -d, u = herm ? cplx(-1, 1) : -d;
    const bool full_types = (c.isub & 3) != 0;
    for (int64_t i = 1; i <= n; ++i) {
      int64_t couplings = 0;
      for (int64_t s = i + 1; s <= n; ++s) couplings += kProfile[size_t(s - 1)] == i;
      EXPECT_NEAR(std::abs(sum.diagonal[i] - d * double(1 + couplings)), 0, 1e-14) << i;
      const int64_t lo = kProfile[size_t(i - 1)];
      if (lo == i) continue;
      EXPECT_NEAR(std::abs(sum.lower[{i, lo}] - l), 0, 1e-14) << i;
      // Only the full types hold the upper value apart, each h of it.
      const double share = double(std::popcount(uint64_t(c.isub & 3))) * h;
      if (full_types) {
        EXPECT_NEAR(std::abs(sum.upper[{lo, i}] - share * u), 0, 1e-14) << i;
      }
    }
    EXPECT_EQ(sum.lower.size(), 5u) << "one coupling per equation coupled below";
    for (int64_t v = 1; v <= nv; ++v)
      for (int64_t e = 1; e <= n; ++e) {
        cplx want = e == v ? 1.0 : 0.0;
        const int64_t lo = kProfile[size_t(v - 1)];
        if (e == lo && lo < v) want += double(type5_files) * h;  // the type-5 file's extra record
        EXPECT_NEAR(std::abs(loads[size_t((e - 1) + (v - 1) * n)] - want), 0, 1e-14) << v << " " << e;
      }
  }
}

// One equation: every file holds the one record of equation 1; fifty
// vectors are the most a file may carry.
TEST_F(Subgen, OneEquationAndFiftyVectors) {
  profile = {1};
  nv = 50;
  t = 2;
  const auto lists = generate(31, 1);
  ASSERT_EQ(lists.size(), 5u);
  for (const auto& l : lists) {
    EXPECT_EQ(l[lus::NUMREC], 1);
    const std::vector<Record> recs = records(l);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].ieq, std::vector<int64_t>{1});
    EXPECT_EQ(recs[0].values[0], cplx(0.2, 0.2));
    EXPECT_EQ(recs[0].vectors[0], cplx(0.2));
    for (size_t v = 1; v < recs[0].vectors.size(); ++v) EXPECT_EQ(recs[0].vectors[v], cplx(0)) << v;
    zykcs_(const_cast<int64_t*>(l.data()));
  }
}

// The print settings of a started run, which the file-object tables lack.
void print_settings() {
  ipar(P::NEQPR1) = 1;
  ipar(P::NEQPR2) = 2147483647;
  ipar(P::NROWPG) = 50;
  ipar(P::NCOLPG) = 80;
  ipar(P::NCHARI) = 7;
  ipar(P::NCHARR) = 12;
  ipar(P::NCHARC) = 24;
  put_field(chr_at(chr::IFMAT), "(I7)", chr::IFMAT_LEN);
  put_field(chr_at(chr::RFMAT), "(E12.4)", chr::RFMAT_LEN);
  put_field(chr_at(chr::CFMAT), "(E12.4,1H,,E11.4)", chr::CFMAT_LEN);
}

// IPRA 8: each record printed before it is written, the element and then
// its load vectors, captioned by file and record; no print without the bit.
TEST_F(Subgen, RecordsPrintedUnderTheAssemblyElementBit) {
  place(Place::Memory);
  print_settings();
  const int64_t n = int64_t(kProfile.size());
  for (int64_t ipra : {8, 1 + 2 + 4}) {
    SCOPED_TRACE(ipra);
    test::MemoryPrintUnit pr;
    ipar(P::IPRA) = ipra;
    const auto lists = generate(17, 1);
    ipar(P::IPRA) = 0;
    const std::string out = pr.text();
    if (ipra != 8) {
      EXPECT_EQ(out, "");
      continue;
    }
    // File 1 (type 1) and file 2 (type 5) in order, each record's element
    // caption right before its vector caption.
    size_t at = 0;
    for (int64_t f = 1; f <= 2; ++f) {
      const int64_t nrec = f == 1 ? n : 2 * n - 2;
      for (int64_t r = 1; r <= nrec; ++r) {
        char rec[48];
        std::snprintf(rec, sizeof rec, " %ld), RECORD(%7ld)", long(f), long(r));
        const size_t m = out.find(std::string("SUBMATRIX FILE(") + rec, at);
        ASSERT_NE(m, std::string::npos) << f << " " << r;
        const size_t v = out.find(std::string("SUBVECTOR FILE(") + rec, m);
        ASSERT_NE(v, std::string::npos) << f << " " << r;
        EXPECT_EQ(out.find("SUBMATRIX FILE(", m + 1), out.find("SUBMATRIX FILE(", v)) << "vectors next";
        at = v;
      }
    }
    EXPECT_EQ(out.find("SUBMATRIX FILE(", at), std::string::npos);
    // Element rows labelled by global equations.
    EXPECT_NE(out.find("GLOBAL"), std::string::npos);
    for (const auto& l : lists) zykcs_(const_cast<int64_t*>(l.data()));
  }
}

// A failed print ends the call at once: the file keeps the count written,
// the record buffers are given back.
TEST_F(Subgen, FailedPrintEndsTheCall) {
  place(Place::Memory);
  print_settings();
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  const int64_t n = int64_t(kProfile.size()), lenr = 4, lenv = 2 * nv, isub = 1, one = 1, sym = 1;
  int64_t l[lus::WORDS] = {};
  ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &nv, &n, "SUBM1", l, 5); }), 0);
  const int64_t lupr = ipar(P::LUPR), used = ipar(P::MDUSED);
  ipar(P::LUPR) = 18;
  ipar(P::IERROR) = 1;
  ipar(P::IPRA) = 8;
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv, l, &one, &isub, &t, &sym); }), err::LUPR);
  EXPECT_EQ(l[lus::NUMREC], 0);
  EXPECT_EQ(ipar(P::MDUSED), used);
  ipar(P::IPRA) = 0;
  ipar(P::LUPR) = lupr;
  unit_close(18);
  zykcs_(l);
}

// Limits checked before anything is written.
TEST_F(Subgen, RefusesBeyondItsLimits) {
  ipar(P::IERROR) = 1;
  const int64_t n = int64_t(kProfile.size());
  int64_t lus[2 * lus::WORDS] = {};
  int64_t nsub = 2, isub = 1, t1 = 1, sym = 1, nv51 = 51, nv1 = 1;
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv51, lus, &nsub, &isub, &t1, &sym); }), err::ARRAY);
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv1, lus, &nsub, &isub, &t1, &sym); }), err::ARRAY);
  // A fixed real part shorter than the element's four values.
  const int64_t lenr = 3, leni = 4, lenv = 2, numrec = n, one = 1;
  ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &nv1, &numrec, "SUBM1", lus, 5); }), 0);
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv1, lus, &one, &isub, &t1, &sym); }), err::VALUE);
  EXPECT_EQ(lus[lus::NUMREC], numrec);
  zykcs_(lus);
}

}  // namespace
