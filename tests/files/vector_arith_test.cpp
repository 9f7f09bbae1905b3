// Vector-file arithmetic: every operation and norm over real and complex
// files in memory and on disk against a plain reference, the terms left out
// with their caution lines, the refused codes and the shape checks.
#include <bit>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "exec/text/concat.hpp"
#include "files/print_engine.hpp"
#include "exec/text/report_frame.hpp"
#include "files/window_prints.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/oracle.hpp"
#include "tests/io/deferred_io.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/reports/print_sections.hpp"
#include "zykdefc.h"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

class VectorArith : public FileObjects {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::LUDBUG) = 6;
  }

  struct File {
    std::array<int64_t, lux::WORDS> lux{};
    int64_t* l() { return lux.data(); }
  };
  File open(int64_t n, int64_t nt, int64_t nv, const std::string& name) {
    File f;
    EXPECT_EQ(call([&] { zykov_(&n, &nt, &nv, name.c_str(), f.l(), name.size()); }), 0);
    return f;
  }
  // Writes the vectors (NUMEQ real words, or complex pairs, each) of F.
  void put(File& f, const std::vector<double>& words) {
    const int64_t lenrec = f.lux[lux::LENREC], nv = f.lux[lux::NUMVEC];
    const int64_t per = int64_t(words.size()) / nv;
    auto* s = reinterpret_cast<double*>(scratch_);
    std::fill(s, s + lenrec * nv, -77.0);
    for (int64_t v = 0; v < nv; ++v)
      std::copy_n(words.begin() + v * per, per, s + v * lenrec);
    ASSERT_EQ(iotest::write_at(f.lux[lux::UNIT], 1, offset(s), lenrec * nv), 0);
  }
  std::vector<double> get(File& f, int64_t per) {
    const int64_t lenrec = f.lux[lux::LENREC], nv = f.lux[lux::NUMVEC];
    auto* s = reinterpret_cast<double*>(scratch_);
    EXPECT_EQ(iotest::read_at(f.lux[lux::UNIT], 1, offset(s), lenrec * nv), 0);
    std::vector<double> out;
    for (int64_t v = 0; v < nv; ++v) out.insert(out.end(), s + v * lenrec, s + v * lenrec + per);
    return out;
  }
  static int64_t van(File& x, int64_t ialpha, File& y, int64_t inorm, double* a, int64_t iopt) {
    return call([&] { zykvan_(x.l(), &ialpha, y.l(), &inorm, a, &iopt); });
  }
  // X and Y of NV vectors of N values of type NT, filled with XW and YW.
  struct Pair {
    File x, y;
  };
  Pair open_pair(int64_t n, int64_t nt, int64_t nv, const std::string& tag,
                 const std::vector<double>& xw, const std::vector<double>& yw) {
    Pair p{open(n, nt, nv, "X" + tag), open(n, nt, nv, "Y" + tag)};
    put(p.x, xw);
    put(p.y, yw);
    return p;
  }
  // While it lives, one request finds ROOM records of LENREC words and half
  // a record more (ROOM 0: all the pool has).
  class Room {
   public:
    Room(int64_t room, int64_t lenrec) {
      if (room < 1) return;
      const int64_t free_words = room * lenrec + lenrec / 2;
      filler_ = test::get_region(zyk__maxreg_() - free_words, "filler");
      EXPECT_EQ(zyk__maxreg_(), free_words);
    }
    ~Room() {
      if (filler_.md2 >= filler_.md1) zyk__retreg(filler_.md1, filler_.md2);
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

   private:
    test::Region filler_;
  };
};

// Words of a file of type NT as complex numbers.
std::vector<cplx> as_complex(const std::vector<double>& w, int64_t nt) {
  std::vector<cplx> c;
  for (size_t i = 0; i < w.size(); i += size_t(nt))
    c.push_back(nt == 2 ? cplx(w[i], w[i + 1]) : cplx(w[i], 0.0));
  return c;
}

// The reference: values as complex numbers (a real file has zero imaginary
// parts), X after the operation and the norm.
struct Reference {
  std::vector<cplx> x;
  double a;
};
Reference reference(std::vector<cplx> x, const std::vector<cplx>& y, int64_t ialpha, int64_t inorm,
                    int64_t iopt) {
  double acc = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    cplx num, den;
    switch (iopt) {
      case 0: num = x[i]; den = 1.0; break;
      case 1: x[i] += double(ialpha) * y[i]; num = y[i]; den = x[i]; break;
      case 2: num = x[i] - y[i]; den = x[i]; break;
      default: num = y[i] - x[i]; den = y[i]; x[i] = y[i]; break;
    }
    const double q = std::hypot(num.real(), num.imag()) / std::hypot(den.real(), den.imag());
    acc = inorm == 0 ? std::max(acc, q) : inorm == 1 ? acc + q : acc + q * q;
  }
  return {x, inorm == 2 ? std::sqrt(acc) : acc};
}

TEST_F(VectorArith, EveryOperationAndNormAgainstTheReference) {
  std::mt19937_64 g(132);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  const int64_t n = 37, nv = 3;
  int file = 0;
  for (Place p : {Place::Memory, Place::DiskSync, Place::DiskQueued, Place::Striped}) {
    for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
      for (int64_t iopt = 0; iopt <= 3; ++iopt) {
        for (int64_t inorm = 0; inorm <= 2; ++inorm) {
          for (int64_t ialpha : iopt == 1 ? std::vector<int64_t>{1, -1} : std::vector<int64_t>{1}) {
            SCOPED_TRACE(std::string(place_name(p)) + " type " + std::to_string(nt) + " IOPT " +
                         std::to_string(iopt) + " INORM " + std::to_string(inorm) + " IALPHA " +
                         std::to_string(ialpha));
            place(p);
            const int64_t per = n * nt;
            std::vector<double> xw(size_t(per * nv)), yw(xw.size());
            for (size_t i = 0; i < xw.size(); ++i) {
              xw[i] = (i % 3 ? 1 : -1) * u(g);
              yw[i] = (i % 5 ? 1 : -1) * u(g);
            }
            File x = open(n, nt, nv, "XA" + std::to_string(++file));
            File y = open(n, nt, nv, "YA" + std::to_string(file));
            put(x, xw);
            put(y, yw);
            double a = -1.0;
            testing::internal::CaptureStdout();
            EXPECT_EQ(van(x, ialpha, y, inorm, &a, iopt), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            const Reference r = reference(as_complex(xw, nt), as_complex(yw, nt), ialpha, inorm, iopt);
            EXPECT_LE(oracle::difference_error(a, r.a, per * nv, std::max(1.0, r.a)), oracle::kBound);
            const std::vector<cplx> after = as_complex(get(x, per), nt);
            for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(std::abs(after[i] - r.x[i]), 0, 1e-14) << i;
            EXPECT_EQ(get(y, per), yw) << "Y changed";
            zykcv_(x.l());
            zykcv_(y.l());
          }
        }
      }
    }
  }
}

// The real kernel takes groups of four equations as packs, the complex one
// equation by equation into the same four partial sums: real values as
// complex numbers with zero imaginary parts give the same bits of X and of
// the norm, for every code, lengths with and without a partial group,
// zero denominators and a norm carried in from an earlier vector. X and Y
// as one vector go through the plain loop and give the complex bits too.
TEST_F(VectorArith, RealPacksGiveTheBitsOfThePlainLoop) {
  std::mt19937_64 g(133);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  testing::internal::CaptureStdout();
  for (int64_t neq : {1, 3, 4, 7, 8, 29}) {
    for (int64_t iopt = 0; iopt <= 3; ++iopt) {
      for (int64_t inorm = 0; inorm <= 2; ++inorm) {
        for (bool same : {false, true}) {
          SCOPED_TRACE("NEQ " + std::to_string(neq) + " IOPT " + std::to_string(iopt) +
                       " INORM " + std::to_string(inorm) + (same ? " X = Y" : ""));
          std::vector<double> x(static_cast<size_t>(neq)), y(static_cast<size_t>(neq));
          for (int64_t i = 0; i < neq; ++i) {
            x[size_t(i)] = i % 5 == 2 ? 0.0 : u(g);
            y[size_t(i)] = i % 3 == 1 ? -x[size_t(i)] : (i % 7 == 4 ? 0.0 : u(g));
          }
          std::vector<double> cx, cy;
          for (int64_t i = 0; i < neq; ++i) {
            cx.insert(cx.end(), {x[size_t(i)], 0.0});
            cy.insert(cy.end(), {y[size_t(i)], 0.0});
          }
          const int64_t ialpha = 1, ivec = 2;
          double ar = 0.75, ac = 0.75;
          zyk__rscvan_(x.data(), &ialpha, same ? x.data() : y.data(), &inorm, &ar, &iopt, &neq, &ivec);
          zyk__cscvan_(cx.data(), &ialpha, same ? cx.data() : cy.data(), &inorm, &ac, &iopt, &neq, &ivec);
          EXPECT_EQ(std::bit_cast<uint64_t>(ar), std::bit_cast<uint64_t>(ac)) << ar << " " << ac;
          for (int64_t i = 0; i < neq; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(x[size_t(i)]), std::bit_cast<uint64_t>(cx[size_t(2 * i)]))
                << i;
        }
      }
    }
  }
  testing::internal::GetCapturedStdout();
}

// X − X leaves X zero and every term out, each with its caution line;
// Y = X under IOPT 2 gives 0; (0, 1) everywhere has Euclidean norm √N.
TEST_F(VectorArith, ZeroTermsAndUnitImaginaryValues) {
  for (Place p : {Place::Memory, Place::DiskSync}) {
    SCOPED_TRACE(place_name(p));
    place(p);
    const int64_t n = 4, nv = 3;
    File x = open(n, 1, nv, std::string("XZ") + place_name(p));
    File y = open(n, 1, nv, std::string("YZ") + place_name(p));
    std::vector<double> w(size_t(n * nv));
    for (size_t i = 0; i < w.size(); ++i) w[i] = 1.5 + double(i);
    for (int64_t inorm = 0; inorm <= 2; ++inorm) {
      put(x, w);
      put(y, w);
      double a = -1.0;
      testing::internal::CaptureStdout();
      EXPECT_EQ(van(x, -1, y, inorm, &a, 1), 0);
      std::string want;
      for (int v = 1; v <= nv; ++v)
        for (int i = 1; i <= n; ++i)
          want += "ZYKVAN: CAUTION: X(      " + std::to_string(v) + ",      " + std::to_string(i) +
                  ") = 0\n";
      EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
      EXPECT_EQ(a, 0.0);
      EXPECT_EQ(get(x, n), std::vector<double>(w.size(), 0.0));

      put(x, w);
      EXPECT_EQ(van(x, 1, y, inorm, &a, 2), 0);
      EXPECT_EQ(a, 0.0);
      EXPECT_EQ(get(x, n), w);
    }
    File z = open(n, 2, 1, std::string("ZZ") + place_name(p));
    put(z, {0, 1, 0, 1, 0, 1, 0, 1});
    double a = -1.0;
    EXPECT_EQ(van(z, 1, z, 2, &a, 0), 0);
    EXPECT_DOUBLE_EQ(a, 2.0);
    for (File* f : {&x, &y, &z}) zykcv_(f->l());
  }
}

// IPRVV bit 4: each vector of X (and of Y when it is read) is printed
// before its pass and X after it, in that order, through the array print;
// the text equals the headings and prints of the expected vectors.
TEST_F(VectorArith, PrintsEachVectorBeforeAndAfterItsPass) {
  const int64_t n = 3, nv = 2;
  for (Place p : {Place::Memory, Place::DiskSync}) {
    for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
      for (int64_t iopt : {0, 1}) {
        SCOPED_TRACE(std::string(place_name(p)) + " type " + std::to_string(nt) + " IOPT " +
                     std::to_string(iopt));
        place(p);
        const std::string tag = std::string(place_name(p)) + std::to_string(nt) + std::to_string(iopt);
        File x = open(n, nt, nv, "XP" + tag), y = open(n, nt, nv, "YP" + tag);
        std::vector<double> xw(size_t(n * nt * nv)), yw(xw.size());
        for (size_t i = 0; i < xw.size(); ++i) {
          xw[i] = 1.0 + double(i);
          yw[i] = 0.25 * double(i + 1);
        }
        put(x, xw);
        put(y, yw);
        std::string got, want;
        {
          test::MemoryPrintUnit pr;
          ipar(P::IPRVV) = 4;
          double a = 0.0;
          EXPECT_EQ(van(x, 1, y, 0, &a, iopt), 0);
          ipar(P::IPRVV) = 0;
          got = pr.text();
        }
        {
          test::MemoryPrintUnit pr;
          const int64_t per = n * nt, one = 1, full = 0;
          for (int64_t v = 1; v <= nv; ++v) {
            std::vector<double> before(xw.begin() + (v - 1) * per, xw.begin() + v * per), after = before;
            const double* yv = yw.data() + (v - 1) * per;
            if (iopt == 1)
              for (int64_t i = 0; i < per; ++i) after[size_t(i)] += yv[i];
            const auto print = [&](const char* name, const char* when, const double* vec) {
              prints::PrintLines out;
              out.record(report::list_line(std::string("ZYKVAN: ") + name + "(*,", v) + ") " + when +
                         " PROCESSING");
              zyk__zykprf_(vec, &n, &one, &full, &nt);
            };
            print("X", "BEFORE", before.data());
            if (iopt == 1) print("Y", "BEFORE", yv);
            print("X", "AFTER", after.data());
          }
          want = pr.text();
        }
        EXPECT_EQ(got, want);
        EXPECT_NE(got.find(" ZYKVAN: X(*,                    2) AFTER PROCESSING\n"), std::string::npos);
        // Read back: the captions in order and the values of each vector.
        const auto sec = test::print_sections(got, {"PROCESSING"});
        size_t at = 0;
        const int64_t per = n * nt;
        for (int64_t v = 1; v <= nv; ++v) {
          std::vector<double> before(xw.begin() + (v - 1) * per, xw.begin() + v * per), after = before;
          const std::vector<double> yv(yw.begin() + (v - 1) * per, yw.begin() + v * per);
          if (iopt == 1)
            for (int64_t i = 0; i < per; ++i) after[size_t(i)] += yv[size_t(i)];
          const auto expect = [&](const char* name, const char* when, const std::vector<double>& w) {
            ASSERT_LT(at, sec.size());
            const std::string cap = report::list_line(std::string("ZYKVAN: ") + name + "(*,", v) +
                                    ") " + when + " PROCESSING";
            EXPECT_EQ(sec[at].caption, cap.substr(cap.find_first_not_of(' ')));
            ASSERT_EQ(sec[at].rows.size(), size_t(n));
            for (int64_t i = 0; i < n; ++i) {
              const test::PrintRow& row = sec[at].rows[size_t(i)];
              EXPECT_EQ(row.label, i + 1);
              ASSERT_EQ(row.values.size(), size_t(nt));
              for (int64_t c = 0; c < nt; ++c)
                EXPECT_TRUE(test::shows(row.values[size_t(c)], w[size_t(i * nt + c)])) << name << when;
            }
            ++at;
          };
          expect("X", "BEFORE", before);
          if (iopt == 1) expect("Y", "BEFORE", yv);
          expect("X", "AFTER", after);
        }
        EXPECT_EQ(at, sec.size());
        zykcv_(x.l());
        zykcv_(y.l());
      }
    }
  }
}

// X on disk goes back to its file from a third buffer while the next
// records are read, or, with room in the pool for two buffers beside Y's
// two only, from the buffer it was read into: both give the bits of X and
// of the norm that the call with all the room gives. Room for fewer than
// two buffers is error 15 with nothing left taken.
TEST_F(VectorArith, WriteBackWithTheRoomThePoolHas) {
  const int64_t n = 37, nv = 5;
  std::mt19937_64 g(134);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  int file = 0;
  for (Place p : {Place::DiskSync, Place::DiskQueued}) {
    for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
      for (int64_t iopt : {1, 3}) {
        const int64_t per = n * nt;
        std::vector<double> xw(size_t(per * nv)), yw(xw.size());
        for (size_t i = 0; i < xw.size(); ++i) {
          xw[i] = u(g);
          yw[i] = -u(g);
        }
        std::vector<double> want_x;
        double want_a = 0.0;
        for (int64_t room : {0, 5, 4, 3}) {  // records of room; 0 all there is
          SCOPED_TRACE(std::string(place_name(p)) + " type " + std::to_string(nt) + " IOPT " +
                       std::to_string(iopt) + " room " + std::to_string(room));
          place(p);
          auto [x, y] = open_pair(n, nt, nv, concat("W", std::to_string(++file)), xw, yw);
          double a = -1.0;
          int64_t err = 0;
          {
            const Room r(room, x.lux[lux::LENREC]);
            err = van(x, 1, y, 2, &a, iopt);
          }
          if (room == 3) {
            EXPECT_EQ(err, err::MEMORY);
          } else {
            ASSERT_EQ(err, 0);
            if (room == 0) {
              want_x = get(x, per);
              want_a = a;
            } else {
              EXPECT_EQ(get(x, per), want_x);
              EXPECT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(want_a));
            }
          }
          zykcv_(x.l());
          zykcv_(y.l());
        }
      }
    }
  }
}

// Transfers that take place only when they are waited for (a read's
// words poisoned until then, a write taking its words at its wait): X and
// the norm are the reference's for every operation, no transfer is left
// pending, and with room for three buffers of X the write of a record is
// still pending when the read of the record after next starts.
TEST_F(VectorArith, TransfersFinishingOnlyWhenWaitedFor) {
  const int64_t n = 37, nv = 6;
  std::mt19937_64 g(135);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  int file = 0;
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    for (int64_t iopt = 0; iopt <= 3; ++iopt) {
      for (int64_t room : {0, 4}) {  // records of room; 0 all there is
        SCOPED_TRACE("type " + std::to_string(nt) + " IOPT " + std::to_string(iopt) + " room " +
                     std::to_string(room));
        place(Place::DiskQueued);
        const int64_t per = n * nt;
        std::vector<double> xw(size_t(per * nv)), yw(xw.size());
        for (size_t i = 0; i < xw.size(); ++i) {
          xw[i] = u(g);
          yw[i] = -0.5 * u(g);
        }
        auto [x, y] = open_pair(n, nt, nv, concat("T", std::to_string(++file)), xw, yw);
        const int64_t lenrec = x.lux[lux::LENREC], lux_unit = x.lux[lux::UNIT];
        double a = -1.0;
        int64_t err = 0;
        {
          const Room r(room, lenrec);
          iotest::io_events().clear();
          iotest::defer_transfers(true);
          err = van(x, 1, y, 2, &a, iopt);
          iotest::defer_transfers(false);
        }
        ASSERT_EQ(err, 0);
        EXPECT_EQ(iotest::pending_transfers(), 0);
        const Reference r = reference(as_complex(xw, nt), as_complex(yw, nt), 1, 2, iopt);
        EXPECT_LE(oracle::difference_error(a, r.a, per * nv, std::max(1.0, r.a)), oracle::kBound);
        const std::vector<cplx> after = as_complex(get(x, per), nt);
        for (size_t i = 0; i < after.size(); ++i)
          ASSERT_NEAR(std::abs(after[i] - r.x[i]), 0, 1e-14) << i;
        if (room == 0 && (iopt == 1 || iopt == 3)) {
          // The write of record v of X and the reads of X between its
          // start and its wait.
          const auto& ev = iotest::io_events();
          for (int64_t v = 1; v + 2 <= nv; ++v) {
            const double at = double((v - 1) * lenrec + 1), next = double((v + 1) * lenrec + 1);
            size_t s = 0;
            while (s < ev.size() && !(ev[s].kind == iotest::IoEvent::Start && ev[s].op == 'W' &&
                                      ev[s].lu == lux_unit && ev[s].daddr == at))
              ++s;
            ASSERT_LT(s, ev.size()) << "write of record " << v;
            bool read_meanwhile = false;
            for (size_t k = s + 1; k < ev.size(); ++k) {
              if (ev[k].kind == iotest::IoEvent::Wait && ev[k].handle == ev[s].handle) break;
              read_meanwhile = read_meanwhile || (ev[k].kind == iotest::IoEvent::Start &&
                                                  ev[k].op == 'R' && ev[k].lu == lux_unit &&
                                                  ev[k].daddr == next);
            }
            EXPECT_TRUE(read_meanwhile) << "record " << v + 2 << " read behind the write of " << v;
          }
        }
        zykcv_(x.l());
        zykcv_(y.l());
      }
    }
  }
}

// Codes outside their ranges, negative ones included, are refused with
// their line and error 56; X and A keep their values.
TEST_F(VectorArith, UnimplementedCodesAreRefused) {
  place(Place::Memory);
  File x = open(3, 1, 1, "XR");
  put(x, {1, 2, 3});
  struct Case {
    int64_t ialpha, inorm, iopt;
    std::string line;
  };
  const Case cases[] = {
      {1, 3, 0, " ZYKVAN: INORM =                    3 IS NOT IMPLEMENTED\n"},
      {1, -1, 0, " ZYKVAN: INORM =                   -1 IS NOT IMPLEMENTED\n"},
      {1, 0, 4, " ZYKVAN: IOPT =                    4 IS NOT IMPLEMENTED\n"},
      {1, 0, -1, " ZYKVAN: IOPT =                   -1 IS NOT IMPLEMENTED\n"},
      {2, 0, 1, " ZYKVAN: IOPT=1; IALPHA =                    2 IS NOT IMPLEMENTED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    double a = -5.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(van(x, c.ialpha, x, c.inorm, &a, c.iopt), err::NOCODE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(a, -5.0);
    EXPECT_EQ(get(x, 3), (std::vector<double>{1, 2, 3}));
  }
  zykcv_(x.l());
}

// A list that does not describe its file, or a Y of another shape, is
// error 19; NV 0 gives A = 0.
TEST_F(VectorArith, ShapeMismatchesAreErrorNineteen) {
  place(Place::Memory);
  File x = open(6, 1, 2, "XS"), y = open(6, 1, 2, "YS"), other = open(5, 1, 2, "OS");
  struct Case {
    const char* what;
    int word;
    bool of_y;
  };
  const Case cases[] = {{"X record count", lux::NUMVEC, false},
                        {"X record length", lux::LENREC, false},
                        {"Y record length", lux::LENREC, true},
                        {"Y vectors", lux::NUMVEC, true},
                        {"Y equations", lux::NUMEQ, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File& f = c.of_y ? y : x;
    f.lux[size_t(c.word)] += 1;
    double a = -5.0;
    EXPECT_EQ(van(x, 1, y, 0, &a, 2), err::VVDIF);
    f.lux[size_t(c.word)] -= 1;
    EXPECT_EQ(van(x, 1, y, 0, &a, 2), 0);
  }
  // Y is not read by the norm of X alone.
  double a = -5.0;
  EXPECT_EQ(van(x, 1, other, 0, &a, 0), 0);
  EXPECT_EQ(van(x, 1, other, 0, &a, 1), err::VVDIF);
  for (File* f : {&x, &y, &other}) zykcv_(f->l());
}

}  // namespace
