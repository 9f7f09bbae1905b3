// Set-up of the tests of the file objects: the file store's tables with a
// data directory per queue, stripe and volume (so that files may be
// striped), calls that report the error they left and prove that the
// parameters they borrow come back, the words of whole files, and matrix
// files made directly from their parts (profile storage, one segment).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/file_objects.hpp"
#include "files/storage.hpp"
#include "tests/io/stripes/stripe_fixture.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::filetest {

// Where the files of a test live.
enum class Place { DiskSync, DiskQueued, Memory, Striped };

inline const char* place_name(Place p) {
  switch (p) {
    case Place::DiskSync:
      return "disk";
    case Place::DiskQueued:
      return "disk_queued";
    case Place::Memory:
      return "memory";
    case Place::Striped:
      return "striped_2x2";
  }
  return "";
}

// The parameters that no file-object call may leave changed.
struct Borrowed {
  int64_t incore, iexist, maxlmd, ixtend, mfmat, iqsv;
  static Borrowed now() {
    return {ipar(P::INCORE), ipar(P::IEXIST), ipar(P::MAXLMD),
            ipar(P::IXTEND), ipar(P::MFMAT),  zykdat_[dat::IQSV_LAST]};
  }
  bool operator==(const Borrowed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Borrowed& b) {
  return os << "INCORE " << b.incore << " IEXIST " << b.iexist << " MAXLMD " << b.maxlmd
            << " IXTEND " << b.ixtend << " MFMAT " << b.mfmat << " iqsv " << b.iqsv;
}

// The number of units open.
inline int open_units() {
  int n = 0;
  for (int u = 1; u <= kMaxUnits; ++u) n += fil_at(fil::TYPE, u) != 0;
  return n;
}

// The value of word W of the file numbered FILE in the tests.
inline int64_t word_bits(int64_t file, int64_t w) { return file * 1000003 + w; }

class FileObjects : public iotest::Striped {
 protected:
  void SetUp() override {
    Striped::SetUp();
    ipar(P::IOSYNC) = 1;
    ipar(P::NUMIOQ) = ipar(P::NUMSTP) = ipar(P::NUMVOL) = 1;
    ipar(P::NUMNOD) = 1;
    ipar(P::IFKEEP) = 1;  // disk files outlive their close, for the reopens
    scratch_ = reinterpret_cast<int64_t*>(pool_word(test::get_region(kScratch, "scratch").md1));
  }

  // Files of P from the next open on.
  void place(Place p) {
    ipar(P::INCORE) = p == Place::Memory ? 1 : 0;
    ipar(P::IOSYNC) = p == Place::DiskQueued || p == Place::Striped ? 0 : 1;
    const int64_t n = p == Place::Striped ? 2 : 1;
    ipar(P::NUMIOQ) = ipar(P::NUMSTP) = n;
    ipar(P::NUMVOL) = 1;
  }

  // Runs a file-object call; NERROR after it (0 none). The parameters the
  // call borrows read the same after it, whatever it did.
  static int64_t call(const std::function<void()>& f) {
    ipar(P::NERROR) = 0;
    const Borrowed before = Borrowed::now();
    f();
    EXPECT_EQ(Borrowed::now(), before) << "parameters borrowed by the call";
    return ipar(P::NERROR);
  }

  static int64_t detail(int i) { return zykdat_[dat::DETAIL + i]; }
  static std::string file_name_field() {
    std::string s(dch_at(dch::FILENAME), dch::FIELD_LEN);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  // A pool buffer of N words.
  static int64_t* buffer(int64_t n) {
    return reinterpret_cast<int64_t*>(
        pool_word(test::get_region(std::max<int64_t>(n, 1), "buf").md1));
  }
  static int64_t offset(const void* p) {
    return (reinterpret_cast<const char*>(p) - pool_word(0)) / 8;
  }

  // Writes words 1..N of unit LU with the values of file FILE.
  void fill(int64_t lu, int64_t n, int64_t file) {
    ASSERT_LE(n, kScratch);
    for (int64_t w = 1; w <= n; ++w) scratch_[w - 1] = word_bits(file, w);
    ASSERT_EQ(iotest::write_at(lu, 1, offset(scratch_), n), 0) << "unit " << lu;
  }
  // Words 1..N of unit LU.
  std::vector<int64_t> contents(int64_t lu, int64_t n) {
    EXPECT_LE(n, kScratch);
    std::fill(scratch_, scratch_ + n, -1);
    EXPECT_EQ(iotest::read_at(lu, 1, offset(scratch_), n), 0) << "unit " << lu;
    return std::vector<int64_t>(scratch_, scratch_ + n);
  }
  static std::vector<int64_t> expected(int64_t n, int64_t file) {
    std::vector<int64_t> v(static_cast<size_t>(n));
    for (int64_t w = 1; w <= n; ++w) v[size_t(w - 1)] = word_bits(file, w);
    return v;
  }

  // The pool words through which the tests write and read files.
  static constexpr int64_t kScratch = 20000;
  int64_t* scratch_ = nullptr;

  static bool in_memory(int64_t lu) { return fil_at(fil::MEMKIND, int(lu)) < 0; }
  static int64_t base(int64_t lu) { return fil_at(fil::BASE, int(lu)); }

  // A matrix file of profile storage in one segment, its parts opened and
  // written directly: N equations, column j reaching up to 40 rows above
  // the diagonal (FIRST(j) = max(1, j - 40)), the diagonal in {D} only.
  // Its segment table holds FIRST, CP (absolute pool indices in memory),
  // UCP, SEGLST, SEGFST and, on disk, an arrival list of values of its own;
  // [L], [U] and {D} hold the values of files 1, 2 and 3.
  struct Matrix {
    std::array<int64_t, lua::WORDS> lua{};
    std::vector<int64_t> first, cp;  // CP counted from the segment's first value
    int64_t values = 0;              // values of the profile
    SegTable t{};
  };
  static constexpr int64_t kOrder = 72;

  Matrix make_matrix(const std::string& name, int64_t isym, int64_t idtype) {
    Matrix m;
    const int64_t n = kOrder;
    const bool memory = ipar(P::INCORE) != 0, nonsym = isym == sym::NONSYMMETRIC;
    m.first.resize(size_t(n));
    m.cp.resize(size_t(n));
    for (int64_t j = 1; j <= n; ++j) m.first[size_t(j - 1)] = std::max<int64_t>(1, j - 40);
    m.values = profile_pointers(m.first.data(), n, 1, 1, 1, m.cp.data());
    m.t = segtab_layout(n, 1, fmt::PROFILE, isym, memory);
    int64_t* a = m.lua.data();
    a[lua::NUMSEG] = 1;
    a[lua::NUMEQ] = n;
    a[lua::LENDIA] = n * idtype;
    a[lua::NUMRLU] = 1;
    a[lua::IDTYPE] = idtype;
    a[lua::ISYM] = isym;
    a[lua::MFMAT] = fmt::PROFILE;
    a[lua::LENTAB] = m.t.lentab;
    a[lua::IAVGBW] = 30;
    a[lua::NEQBLK] = a[lua::IJSTEP] = a[lua::INSIDE] = 1;
    const int64_t lentab = m.t.lentab, lendia = n * idtype;
    int64_t lenrlu = m.values * idtype;
    auto open = [&](int64_t type, int64_t* len, int64_t numrec, int64_t* lu) {
      int64_t l = *len;
      EXPECT_EQ(zyk__open_(name.c_str(), &type, &l, &numrec, lu, int64_t(name.size())), 0);
      *len = l;
    };
    int64_t len = lentab;
    open(ftype::SEGTAB, &len, 1, &a[lua::TUNIT]);
    len = lendia;
    open(ftype::DIAG, &len, 1, &a[lua::DUNIT]);
    open(ftype::LOWER, &lenrlu, 1, &a[lua::LUNIT]);
    a[lua::IQSV] = zykdat_[dat::IQSV_LAST];
    if (nonsym) {
      open(ftype::UPPER, &lenrlu, 1, &a[lua::UUNIT]);
      a[lua::IQSV] += 1000 * zykdat_[dat::IQSV_LAST];
    }
    a[lua::LENRLU] = lenrlu;
    fill(a[lua::LUNIT], lenrlu, 1);
    if (nonsym) fill(a[lua::UUNIT], lenrlu, 2);
    fill(a[lua::DUNIT], lendia, 3);

    int64_t* t = scratch_;
    for (int64_t i = 0; i < lentab; ++i) t[i] = word_bits(4, i + 1);
    for (int64_t j = 0; j < n; ++j) {
      t[m.t.first - 1 + j] = m.first[size_t(j)];
      t[m.t.cp - 1 + j] = pointer(m, a[lua::LUNIT], j);
      if (nonsym) t[m.t.ucp - 1 + j] = pointer(m, a[lua::UUNIT], j);
    }
    t[m.t.seglst - 1] = n;
    t[m.t.segfst - 1] = 1;
    EXPECT_EQ(iotest::write_at(a[lua::TUNIT], 1, offset(t), lentab), 0);
    // On disk the records of whole sectors are written to their ends, as
    // the library ends the writing of a file.
    testing::internal::CaptureStdout();
    for (int w : {lua::TUNIT, lua::DUNIT}) EXPECT_EQ(zyk__wrtend_(&a[w], "TEST", 4), 0);
    testing::internal::GetCapturedStdout();
    return m;
  }

  // CP(j + 1) of the matrix as a file over [L] (or [U]) unit LU holds it:
  // in memory an index of the real (complex) pool.
  static int64_t pointer(const Matrix& m, int64_t lu, int64_t j) {
    const int64_t per_value = m.lua[lua::IDTYPE];
    return m.cp[size_t(j)] + (in_memory(lu) ? base(lu) / per_value - 1 : 0);
  }
};

}  // namespace zyk::filetest
