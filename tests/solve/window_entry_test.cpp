// Window entry on vector files: random windows written and read back
// against a dense copy, in the pool, on disk and over a caller's array,
// real and complex; the window cut at the file's edges; the errors of the
// window calls; the start on a striped file; and the segment search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

// Writes known values through zykput_ windows, reads them back with zykget_ and compares them with
// arrays the tests keep themselves. The lux list filled when a vector file is opened ties the
// calls together, and zykcv_ closes the file at the end. The first row of a zykput_ call also
// steers it: 0 starts a bracket, 1 to N moves data and N+1 ends the bracket. Errors come back
// through the shared parameter NERROR, so tests that provoke one clear it before going on. The
// segment search uses no file and compares ieqseg_ with a plain loop.
extern "C" int64_t ieqseg_(const int64_t* i1, const int64_t* i2, const int64_t* last,
                           const int64_t* ieq);

namespace zyk::windowtest {
namespace {

class WindowEntry : public solvetest::SolveRun {};

// Where the vector file of a case lies.
enum class Place { Pool, Disk, Caller };

// Runs real and complex entries (NT doubles per entry) through the three places, six cases in all,
// with 40 write and read rounds in each.
TEST_F(WindowEntry, RandomVectorWindowsEqualADenseCopy) {
  const int64_t n = 23, nv = 5;
  for (int64_t nt : {1, 2}) {
    for (Place place : {Place::Pool, Place::Disk, Place::Caller}) {
      SCOPED_TRACE("type " + std::to_string(nt) + " place " + std::to_string(int(place)));
      int64_t lux[lux::WORDS] = {};
      // The caller's array keeps three padding rows that no window may touch.
      const int64_t ldv = n + 3;
      // The written values are zero or lie between -1 and 1, so a padding entry that no longer
      // holds -7 has been overwritten.
      std::vector<double> caller(size_t(nt * ldv * nv), -7.0);
      if (place == Place::Caller) {
        zykov2_(&n, &nt, &nv, caller.data(), &ldv, lux);
      } else {
        solvetest::open_vectors(n, nt, nv, "WIN", place == Place::Pool ? 1 : 0, lux);
      }
      ASSERT_EQ(ipar(P::NERROR), 0);
      // The whole file set to zero through one window, then random windows.
      std::vector<double> copy(size_t(nt * n * nv), 0.0);
      {
        int64_t one = 1, lda = n;
        // Makes the file agree with the dense copy from the start; without it, entries that no
        // random window has covered yet would have no known value to compare with.
        zykput_(lux, &n, &nv, &one, &one, copy.data(), &lda);
      }
      // The seed depends on the case alone (10 to 12 for real, 20 to 22 for complex), so a failing
      // round comes up again on the next run.
      std::mt19937_64 rng(uint64_t(nt * 10 + int(place)));
      auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
      };
      for (int round = 0; round < 40; ++round) {
        // Starts lie inside the file but the extents may run over its edge: IROW1 20 with NROW 10
        // reaches row 29 of 23, so rows 24 to 29 must be dropped.
        int64_t irow1 = pick(1, n), jcol1 = pick(1, nv), nrow = pick(1, n), ncol = pick(1, nv);
        int64_t lda = nrow + pick(0, 2);
        std::vector<double> a(size_t(nt * lda * ncol));
        for (double& x : a) x = std::uniform_real_distribution<double>(-1, 1)(rng);
        const std::vector<double> given = a;
        zykput_(lux, &nrow, &ncol, &irow1, &jcol1, a.data(), &lda);
        ASSERT_EQ(ipar(P::NERROR), 0);
        EXPECT_EQ(a, given) << "the caller's array is not written";
        // Cut to the file: rows past N and vectors past NV are dropped.
        for (int64_t c = jcol1; c <= std::min(jcol1 + ncol - 1, nv); ++c)
          for (int64_t r = irow1; r <= std::min(irow1 + nrow - 1, n); ++r)
            for (int64_t k = 0; k < nt; ++k)
              copy[size_t(((c - 1) * n + r - 1) * nt + k)] =
                  a[size_t(((c - jcol1) * lda + r - irow1) * nt + k)];
        // A random window read back.
        int64_t g1 = pick(1, n), h1 = pick(1, nv), gr = pick(1, n), gc = pick(1, nv), gl = gr + 1;
        // One row more than the window asks for is allotted in each column, and 99 lies outside
        // the written range, so entries the read should leave alone can be recognised.
        std::vector<double> b(size_t(nt * gl * gc), 99.0);
        zykget_(lux, &gr, &gc, &g1, &h1, b.data(), &gl);
        ASSERT_EQ(ipar(P::NERROR), 0);
        for (int64_t c = 1; c <= gc; ++c)
          for (int64_t r = 1; r <= gl; ++r) {
            // With G1 20 and GR 10, row 4 of the window is file row 23 and still inside; rows 5 to
            // 10 fall past N, and row 11 is the spare one. All of those must keep 99.
            const bool inside = r <= gr && g1 + r - 1 <= n && h1 + c - 1 <= nv;
            for (int64_t k = 0; k < nt; ++k) {
              const double got = b[size_t(((c - 1) * gl + r - 1) * nt + k)];
              // File row G1+R-1 and vector H1+C-1 are counted from 1, hence the two subtractions
              // of 2. For H1 2, C 1, G1 3, R 1 the entry is 1*23+2 = 25, times NT doubles.
              const double want =
                  inside ? copy[size_t(((h1 + c - 2) * n + g1 + r - 2) * nt + k)] : 99.0;
              ASSERT_EQ(got, want) << "row " << r << " column " << c;
            }
          }
      }
      if (place == Place::Caller) {
        for (int64_t c = 0; c < nv; ++c)
          for (int64_t r = n; r < ldv; ++r)
            for (int64_t k = 0; k < nt; ++k)
              EXPECT_EQ(caller[size_t((c * ldv + r) * nt + k)], -7.0) << "padding row " << r + 1;
      }
      zykcv_(lux);
    }
  }
}

// With NROW 1 and LDA 1 the six values lie one after another, and value V goes to row 4 of vector
// V. The vectors are then read one entry at a time, after the bracket has ended.
TEST_F(WindowEntry, OneRowAcrossAllVectorsAndTheBracket) {
  const int64_t n = 9, nv = 6, nt = 1;
  int64_t lux[lux::WORDS] = {};
  solvetest::open_vectors(n, nt, nv, "ROW", 0, lux);
  int64_t zero = 0, one = 1, row = 4, past = n + 1, lda = 1;
  const std::vector<double> values = {1, 2, 3, 4, 5, 6};
  const int64_t iotype = ipar(P::IOTYPE);
  // Set after the file is open, and different from 0, so that both the switch at the start and the
  // return at the end can be seen.
  ipar(P::IOTYPE) = 3;
  zykput_(lux, &one, &nv, &zero, &one, values.data(), &lda);
  EXPECT_EQ(ipar(P::IOTYPE), 0) << "the bracket runs with IOTYPE 0";
  zykput_(lux, &one, &nv, &row, &one, values.data(), &lda);
  zykput_(lux, &one, &nv, &past, &one, values.data(), &lda);
  EXPECT_EQ(ipar(P::IOTYPE), 3) << "the end restores the caller's IOTYPE";
  ipar(P::IOTYPE) = iotype;
  ASSERT_EQ(ipar(P::NERROR), 0);
  for (int64_t v = 1; v <= nv; ++v) {
    double got = 0;
    zykget_(lux, &one, &one, &row, &v, &got, &lda);
    EXPECT_EQ(got, double(v));
  }
  // A read at IROW1 0 or past N does nothing.
  double untouched = -3;
  // -3 is none of the values written to row 4, so any transfer into the variable would show.
  zykget_(lux, &one, &one, &zero, &one, &untouched, &lda);
  zykget_(lux, &one, &one, &past, &one, &untouched, &lda);
  EXPECT_EQ(untouched, -3);
  EXPECT_EQ(ipar(P::NERROR), 0);
  zykcv_(lux);
}

// A striped vector file: the start writes zeros from its last vector to
// the end, so that every record exists before the windows; values written
// inside the bracket read back.
TEST_F(WindowEntry, StripedFileStartMakesEveryRecord) {
  // The directories and their variables have to be in place before the file is opened further
  // down.
  for (const char* var : {"ZYKDISK000", "ZYKDISK010"}) {
    std::filesystem::create_directories(dir_ / var);
    setenv(var, (dir_ / var).c_str(), 1);
  }
  ipar(P::NUMSTP) = 2;
  ipar(P::LSECTR) = 8;
  const int64_t n = 40, nv = 4, nt = 1;
  int64_t lux[lux::WORDS] = {};
  solvetest::open_vectors(n, nt, nv, "STRV", 0, lux);
  // Without this check the test could pass on a file that was never striped.
  ASSERT_NE(zykfil_[fil::STRIPE_SLOT + lux[lux::UNIT]], 0) << "striped";
  int64_t zero = 0, one = 1, past = n + 1, lda = n;
  std::vector<double> a(size_t(n * nv));
  // The added quarter keeps every value away from zero, so data cannot be mistaken for the zeros
  // the start writes.
  for (size_t k = 0; k < a.size(); ++k) a[k] = double(k) + 0.25;
  zykput_(lux, &n, &nv, &zero, &one, a.data(), &lda);
  ASSERT_EQ(ipar(P::NERROR), 0);
  // Taken before any data window, so the length of all four records must come from the start
  // itself.
  EXPECT_GE(fr8_at(fr8::HIGHWORD, int(lux[lux::UNIT])), double(nv * lux[lux::LENREC]));
  int64_t ncol = nv - 1, two = 2;
  // The first three columns of the array go to vectors 2 to 4, so a vector's number and its column
  // in the array differ by one.
  zykput_(lux, &n, &ncol, &one, &two, a.data(), &lda);
  zykput_(lux, &n, &nv, &past, &one, a.data(), &lda);
  ASSERT_EQ(ipar(P::NERROR), 0);
  std::vector<double> b(size_t(n), -1.0);
  zykget_(lux, &n, &one, &one, &nv, b.data(), &lda);
  // Vector 4 received the third column, which is elements 80 to 119 with the values 80.25 to
  // 119.25.
  EXPECT_EQ(b, std::vector<double>(a.begin() + (nv - 2) * n, a.begin() + (nv - 1) * n));
  zykcv_(lux);
}

TEST_F(WindowEntry, RefusedWindowsReportTheirDetails) {
  const int64_t n = 8, nv = 3;
  int64_t lux[lux::WORDS] = {};
  solvetest::open_vectors(n, 1, nv, "ERR", 1, lux);
  int64_t lua[lua::WORDS] = {};
  const int64_t full = -1;
  rsdi_(&full, &n, "ERRM", lua, 4);
  ASSERT_EQ(ipar(P::NERROR), 0);
  int64_t bad[lux::WORDS] = {};
  // The first word of the list is the unit number, and it comes back as the second detail of the
  // error.
  bad[0] = 5000;
  std::vector<double> a(64, 1.0);
  // The details are compared from the first one on and only as far as a case lists them.
  struct Case {
    const char* what;
    bool get;
    int64_t* list;
    int64_t nrow, ncol, irow1, jcol1, lda, nerror;
    std::vector<int64_t> details;
  };
  // In the long lists the 2 is followed by N and the five window arguments; zykput_ adds the last
  // row and last vector after the cut to the file. NROW 3 from row 2 gives 4, while JCOL1 4 gives
  // 3, since NV is 3.
  const Case cases[] = {
      {"put on a unit out of range", false, bad, 1, 1, 1, 1, 1, err::ZYKPUT, {1, 5000}},
      {"get on a unit out of range", true, bad, 1, 1, 1, 1, 1, err::ZYKGET, {1, 5000}},
      {"get on a matrix file", true, lua, 1, 1, 1, 1, 1, err::ZYKGET, {2}},
      {"put with LDA below NROW", false, lux, 3, 1, 2, 1, 2, err::ZYKPUT, {2, n, 3, 1, 2, 1, 2, 4, 1}},
      {"put with JCOL1 0", false, lux, 2, 2, 1, 0, 2, err::ZYKPUT, {2, n, 2, 2, 1, 0, 2, 2, 1}},
      {"put past the last vector", false, lux, 2, 1, 1, 4, 2, err::ZYKPUT, {2, n, 2, 1, 1, 4, 2, 2, 3}},
      {"get with LDA below NROW", true, lux, 3, 1, 2, 1, 2, err::ZYKGET, {2, n, 3, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ipar(P::NERROR) = 0;
    // A refused call must leave the entry stack as deep as it found it, or later calls would run
    // at a wrong depth.
    const int64_t depth = zykdat_[dat::NENTRY];
    if (c.get)
      zykget_(c.list, &c.nrow, &c.ncol, &c.irow1, &c.jcol1, a.data(), &c.lda);
    else
      zykput_(c.list, &c.nrow, &c.ncol, &c.irow1, &c.jcol1, a.data(), &c.lda);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    for (size_t k = 0; k < c.details.size(); ++k)
      EXPECT_EQ(zykdat_[dat::DETAIL + 1 + int(k)], c.details[k]) << "detail " << k + 1;
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the entry popped";
  }
  // zykput_ in the restricted start.
  const int64_t state = startup_state(), one = 1, lda = 1;
  set_startup_state(6);
  ipar(P::NERROR) = 0;
  zykput_(lux, &one, &one, &one, &one, a.data(), &lda);
  // The state goes back before the check and the closing calls, so these run in the state the test
  // began with.
  set_startup_state(state);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKINI);
  ipar(P::NERROR) = 0;
  zykcm_(lua);
  zykcv_(lux);
}

// Each thread owns the vector with its node number. The threads share the lux list and the file
// but no vector and no result array.
TEST_F(WindowEntry, WorkerThreadsWriteAndReadTheirOwnVectors) {
  const int64_t n = 31, nv = 4, nt = 2;
  for (int64_t incore : {1, 0}) {
    SCOPED_TRACE("INCORE " + std::to_string(incore));
    int64_t lux[lux::WORDS] = {};
    solvetest::open_vectors(n, nt, nv, "WORK", incore, lux);
    ASSERT_EQ(ipar(P::NERROR), 0);
    // Sized before the threads start, so each thread fills its own element without a lock and
    // nothing is reallocated meanwhile.
    std::vector<std::vector<double>> back(size_t(nv), std::vector<double>(size_t(nt * n), 0.0));
    auto worker = [&](int64_t node) {
      set_thread_node(node, kCpuKind);
      std::vector<double> mine(size_t(nt * n));
      // A vector holds 62 doubles, so the ranges do not meet: node 2 writes 2000 to 2061, and a
      // value that strayed to another vector can be told by its thousands.
      for (size_t i = 0; i < mine.size(); ++i) mine[i] = double(node * 1000) + double(i);
      int64_t zero = 0, one = 1, ncol = 1, lda = n, half = n / 2, rest = n - n / 2, mid = half + 1;
      // Two windows of rows, then the whole vector read back.
      zykput_(lux, &half, &ncol, &one, &node, mine.data(), &lda);
      // Rows 16 to 31 follow the first 15. The source moves on by 2*15 = 30 doubles, since a
      // complex row takes two, and LDA stays N.
      zykput_(lux, &rest, &ncol, &mid, &node, mine.data() + nt * half, &lda);
      zykget_(lux, &one, &ncol, &zero, &node, back[size_t(node - 1)].data(), &lda);
      int64_t nn = n;
      zykget_(lux, &nn, &ncol, &one, &node, back[size_t(node - 1)].data(), &lda);
    };
    std::vector<std::thread> threads;
    for (int64_t node = 1; node <= nv; ++node) threads.emplace_back(worker, node);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ipar(P::NERROR), 0);
    for (int64_t v = 1; v <= nv; ++v)
      for (int64_t i = 0; i < nt * n; ++i)
        EXPECT_EQ(back[size_t(v - 1)][size_t(i)], double(v * 1000) + double(i)) << v << " " << i;
    zykcv_(lux);
  }
}

// A file opened for direct transfers (IOTYPE 2): the bracket reopens the
// same files for the windows and back at the end, so what an ended bracket
// wrote is there in the next one; a worker reads after its IROW1 0 call.
TEST_F(WindowEntry, DirectTransferFileKeepsItsContentsAcrossBrackets) {
  const int64_t n = 64, nv = 3, nt = 1;
  int64_t lux[lux::WORDS] = {};
  const int64_t iotype = ipar(P::IOTYPE);
  // IOTYPE 2 is needed just for the opening; the unit's own entry in the file table is what the
  // checks below look at.
  ipar(P::IOTYPE) = 2;
  solvetest::open_vectors(n, nt, nv, "DIRV", 0, lux);
  ipar(P::IOTYPE) = iotype;
  const int u = int(lux[lux::UNIT]);
  if (fil_at(fil::IOTYPE, u) != 2) {
    zykcv_(lux);
    GTEST_SKIP() << "the file system of the test directory refuses direct transfers";
  }
  int64_t zero = 0, one = 1, past = n + 1, lda = n, nvv = nv;
  std::vector<double> a(size_t(n * nv));
  for (size_t k = 0; k < a.size(); ++k) a[k] = double(k) * 0.5 + 1.0;
  zykput_(lux, &n, &nvv, &zero, &one, a.data(), &lda);
  EXPECT_EQ(fil_at(fil::IOTYPE, u), 0) << "reopened for the windows";
  zykput_(lux, &n, &nvv, &one, &one, a.data(), &lda);
  zykput_(lux, &n, &nvv, &past, &one, a.data(), &lda);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(fil_at(fil::IOTYPE, u), 2) << "back to direct transfers";
  // The next bracket finds the values of the first.
  zykput_(lux, &n, &nvv, &zero, &one, a.data(), &lda);
  // Filled with -1, which the array never holds, so equality proves that the values came from the
  // file.
  std::vector<double> b(a.size(), -1.0);
  zykget_(lux, &n, &nvv, &one, &one, b.data(), &lda);
  EXPECT_EQ(b, a);
  // Ends the second bracket before the thread starts, so the reader does not rely on a bracket the
  // parent has open.
  zykput_(lux, &n, &nvv, &past, &one, a.data(), &lda);
  ASSERT_EQ(ipar(P::NERROR), 0);
  std::vector<double> c(size_t(n), -1.0);
  std::thread reader([&] {
    set_thread_node(1, kCpuKind);
    int64_t z = 0, o = 1, two = 2, nn = n, ld = n;
    // The call with IROW1 0 comes first in the thread and prepares the unit; the second call
    // fetches the vector.
    zykget_(lux, &o, &o, &z, &two, c.data(), &ld);
    zykget_(lux, &nn, &o, &o, &two, c.data(), &ld);
  });
  reader.join();
  EXPECT_EQ(ipar(P::NERROR), 0);
  // Vector 2 is elements 64 to 127 of the array, with the values 33.0 to 64.5.
  EXPECT_EQ(c, std::vector<double>(a.begin() + n, a.begin() + 2 * n));
  zykcv_(lux);
}

// A thread with a node number other than the parent's must get an error for both ends of the
// bracket, and the printed text must name which end it was.
TEST_F(WindowEntry, StartAndEndBelongToTheParent) {
  const int64_t n = 5, nv = 2;
  int64_t lux[lux::WORDS] = {};
  solvetest::open_vectors(n, 1, nv, "CHLD", 1, lux);
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  const int64_t saved = ipar(P::LUDBUG), lu = 77;
  unit_attach(lu, stream);
  ipar(P::LUDBUG) = lu;
  int64_t nerror[2] = {};
  std::thread child([&] {
    set_thread_node(3, kCpuKind);
    const int64_t one = 1, zero = 0, past = n + 1;
    double a = 0;
    // Cleared before each call so that the second code recorded cannot be left over from the
    // first.
    ipar(P::NERROR) = 0;
    zykput_(lux, &one, &one, &zero, &one, &a, &one);
    nerror[0] = ipar(P::NERROR);
    ipar(P::NERROR) = 0;
    zykput_(lux, &one, &one, &past, &one, &a, &one);
    nerror[1] = ipar(P::NERROR);
  });
  child.join();
  // The debug unit is put back and detached before the stream is closed, so no later message can
  // go to a closed stream.
  ipar(P::LUDBUG) = saved;
  unit_attach(lu, nullptr);
  // The buffer and size of a memory stream are settled by the close, so the text is copied after
  // it and the buffer then freed.
  std::fclose(stream);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_EQ(nerror[0], err::ZYKPUT);
  EXPECT_EQ(nerror[1], err::ZYKPUT);
  EXPECT_NE(printed.find("ZYKPUT: INITIALIZATION CALLED BY CHILD"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ZYKPUT: END CALLED BY CHILD"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" 3\n"), std::string::npos) << printed;
  ipar(P::NERROR) = 0;
  zykcv_(lux);
}

// LAST holds the last equation of each segment in rising order. The repeated 9 makes segment 3
// empty, so equation 10 belongs to segment 4.
TEST(SegmentSearch, FirstSegmentReachingTheEquation) {
  const int64_t last[] = {4, 9, 9, 15, 20};
  struct Case {
    int64_t i1, i2, ieq, want;
  };
  const Case cases[] = {
      {1, 5, 1, 1}, {1, 5, 4, 1}, {1, 5, 5, 2}, {1, 5, 10, 4}, {1, 5, 20, 5},
      {1, 5, 21, 5},  // past every segment: I2
      {3, 5, 2, 3},   // the search starts at I1
      {4, 2, 1, 2},   // an empty range returns I2
  };
  for (const Case& c : cases) {
    // The naive reference: the first j in I1..I2 with LAST(j) >= IEQ, else I2.
    int64_t ref = c.i2;
    // Segments count from 1, hence LAST at J-1. For I1 4 and I2 2 the loop does not run and the
    // reference stays at I2.
    for (int64_t j = c.i1; j <= c.i2; ++j)
      if (last[j - 1] >= c.ieq) {
        ref = j;
        break;
      }
    // The loop is checked against the table first, so a wrong expected value shows up apart from a
    // wrong result of ieqseg_.
    EXPECT_EQ(ref, c.want);
    EXPECT_EQ(ieqseg_(&c.i1, &c.i2, last, &c.ieq), c.want)
        << c.i1 << ".." << c.i2 << " equation " << c.ieq;
  }
}

}  // namespace
}  // namespace zyk::windowtest
