// The element files of the self-test: subgen_ writes them, the test reads
// the records back and sums them. The element matrices of storage types 1
// to 4 add up to test matrix 1 on the profile (diagonal one unit more per
// coupling, the unit off-diagonal value at each column's first row), and
// the load vectors to the unit vectors, with h more at LOWEQ(v) for each
// file of storage type 5.
#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <vector>

#include "selftest/subgen.hpp"
#include "tests/files/file_objects_fixture.hpp"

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

  // Opens one file per set bit of ISUB and runs subgen_.
  std::vector<std::array<int64_t, lus::WORDS>> generate(int64_t isub, int64_t isym) {
    std::vector<std::array<int64_t, lus::WORDS>> lists;
    int64_t nsub = 0;
    const int64_t n = int64_t(kProfile.size());
    std::vector<int64_t> all(size_t(5 * lus::WORDS), 0);
    for (int k = 0; k < 5; ++k) {
      if (!((isub >> k) & 1)) continue;
      const int64_t lenr = (k < 2 ? 4 : k < 4 ? 3 : 2) * t, leni = 4, lenv = 2 * t * nv, numrec = k == 4 ? 2 * n - 1 : n;
      const std::string name = "SUBM" + std::to_string(k + 1);
      EXPECT_EQ(call([&] {
                  zykos_(&lenr, &leni, &lenv, &nv, &numrec, name.c_str(), &all[size_t(nsub * lus::WORDS)],
                         name.size());
                }),
                0);
      ++nsub;
    }
    EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv, all.data(), &nsub, &isub, &t, &isym); }), 0);
    for (int64_t f = 0; f < nsub; ++f) {
      std::array<int64_t, lus::WORDS> l{};
      std::copy_n(&all[size_t(f * lus::WORDS)], lus::WORDS, l.begin());
      lists.push_back(l);
    }
    return lists;
  }

  // Reads the NUMREC fixed-length records of a file back (the variable
  // form runs through the interpreter's scripts).
  std::vector<Record> records(const std::array<int64_t, lus::WORDS>& l) {
    std::vector<Record> v;
    double* r = reinterpret_cast<double*>(buffer(16));
    int64_t* in = buffer(8);
    double* vec = reinterpret_cast<double*>(buffer(4 * nv));
    int64_t ar = 1, ai = 1, av = 1;
    for (int64_t rec = 0; rec < l[lus::NUMREC]; ++rec) {
      Record x;
      const int64_t two = 2, at = ai + 2;
      zykred_(&l[lus::IUNIT], &ai, in, &two);
      zykred_(&l[lus::IUNIT], &at, in + 2, &in[0]);
      ai += l[lus::LENI];
      const int64_t w = in[0];
      x.type = in[1];
      x.ieq.assign(in + 2, in + 2 + w);
      const int64_t nval = (w == 1 ? 1 : x.type < 3 ? 4 : x.type < 5 ? 3 : 2) * t, nvec = w * t * nv;
      zykred_(&l[lus::RUNIT], &ar, r, &nval);
      zykred_(&l[lus::VUNIT], &av, vec, &nvec);
      ar += l[lus::LENR];
      av += l[lus::LENV];
      for (int64_t q = 0; q < nval / t; ++q) x.values.push_back(t == 1 ? cplx(r[q]) : cplx(r[2 * q], r[2 * q + 1]));
      for (int64_t q = 0; q < nvec / t; ++q)
        x.vectors.push_back(t == 1 ? cplx(vec[q]) : cplx(vec[2 * q], vec[2 * q + 1]));
      v.push_back(x);
    }
    return v;
  }
};

// The element matrices of types 1 to 4 summed, (row, column) -> value, with
// the unsymmetric form for types 1 and 2 and the symmetric triangle for 3, 4.
void add_element(std::map<std::pair<int64_t, int64_t>, cplx>& m, const Record& x) {
  if (x.ieq.size() == 1) {
    m[{x.ieq[0], x.ieq[0]}] += x.values[0];
    return;
  }
  const int64_t a = x.ieq[0], b = x.ieq[1];
  if (x.type <= 2) {
    m[{a, a}] += x.values[0], m[{b, a}] += x.values[1], m[{a, b}] += x.values[2], m[{b, b}] += x.values[3];
  } else {
    m[{a, a}] += x.values[0], m[{b, a}] += x.values[1], m[{a, b}] += x.values[1], m[{b, b}] += x.values[2];
  }
}

TEST_F(Subgen, FilesSumToTestMatrix1AndUnitLoads) {
  const int64_t n = int64_t(kProfile.size());
  for (int64_t dtype : {1, 2}) {
    {
      for (Place p : {Place::Memory, Place::DiskSync}) {
        SCOPED_TRACE(testing::Message() << "type " << dtype << (p == Place::Memory ? " memory" : " disk"));
        place(p);
        t = dtype;
        const auto lists = generate(31, 1);
        ASSERT_EQ(lists.size(), 5u);
        std::map<std::pair<int64_t, int64_t>, cplx> sum;
        std::vector<cplx> loads(size_t(n * nv), 0.0);
        const double h = 1.0 / 5.0;
        for (size_t f = 0; f < lists.size(); ++f) {
          const std::vector<Record> recs = records(lists[f]);
          // One record per equation; type 5 one more per coupling.
          EXPECT_EQ(int64_t(recs.size()), f == 4 ? 2 * n - 1 - 1 : n);
          for (const Record& x : recs) {
            EXPECT_EQ(x.type, int64_t(f) + 1);
            if (f < 4) add_element(sum, x);
            for (int64_t v = 0; v < nv; ++v)
              for (size_t q = 0; q < x.ieq.size(); ++q)
                loads[size_t((x.ieq[q] - 1) + v * n)] += x.vectors[size_t(v) * x.ieq.size() + q];
          }
          zykcs_(const_cast<int64_t*>(lists[f].data()));
        }
        // Four files of types 1-4 each carry h of the chain.
        const cplx unit = dtype == 1 ? cplx(1) : cplx(1, 1);
        for (int64_t i = 1; i <= n; ++i) {
          int64_t couplings = 0;
          for (int64_t s = i + 1; s <= n; ++s) couplings += kProfile[size_t(s - 1)] == i;
          EXPECT_NEAR(std::abs(sum[{i, i}] - 4.0 * h * unit * double(1 + couplings)), 0, 1e-14) << i;
          const int64_t f = kProfile[size_t(i - 1)];
          if (f < i) {
            EXPECT_NEAR(std::abs(sum[{i, f}] + 4.0 * h * unit), 0, 1e-14) << i;
            EXPECT_NEAR(std::abs(sum[{f, i}] + 4.0 * h * unit), 0, 1e-14) << i;
          }
        }
        for (int64_t v = 1; v <= nv; ++v)
          for (int64_t e = 1; e <= n; ++e) {
            cplx want = e == v ? 1.0 : 0.0;
            const int64_t lo = kProfile[size_t(v - 1)];
            if (e == lo && lo < v) want += h;  // the type-5 file's extra record
            EXPECT_NEAR(std::abs(loads[size_t((e - 1) + (v - 1) * n)] - want), 0, 1e-14) << v << " " << e;
          }
      }
    }
  }
}

// Limits checked before anything is written.
TEST_F(Subgen, RefusesBeyondItsLimits) {
  ipar(P::IERROR) = 1;
  const int64_t n = int64_t(kProfile.size());
  int64_t lus[2 * lus::WORDS] = {};
  int64_t nsub = 2, isub = 1, t1 = 1, sym = 1, nv51 = 51, nv1 = 1;
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv51, lus, &nsub, &isub, &t1, &sym); }), 12);
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv1, lus, &nsub, &isub, &t1, &sym); }), 12);
  // A fixed real part shorter than the element's four values.
  const int64_t lenr = 3, leni = 4, lenv = 2, numrec = n, one = 1;
  ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &nv1, &numrec, "SUBM1", lus, 5); }), 0);
  EXPECT_EQ(call([&] { subgen_(kProfile.data(), &n, &nv1, lus, &one, &isub, &t1, &sym); }), 34);
  EXPECT_EQ(lus[lus::NUMREC], numrec);
  zykcs_(lus);
}

}  // namespace
