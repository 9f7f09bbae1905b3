// Round trips of the three file objects on disk (synchronous and through
// the I/O queues), in memory and striped over 2 queues and 2 stripes: a
// file is written, copied into new files, the original closed, the copy
// closed and reopened from its list (disk), and every word read back.
#include <string>

#include "io/stripes/stripe.hpp"
#include "tests/files/file_objects_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;

// Each test runs once per Place, and the base set-up runs before the place is put in force. Every
// round trip compares word for word: a part is filled from a seed, and the same seed later
// rebuilds the expected words, so nothing of the original has to be kept.
class RoundTrip : public FileObjects, public testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    place(GetParam());
  }
  // Striped files count as on disk too, so only Place::Memory skips the close and reopen of the
  // copy.
  bool on_disk() const { return GetParam() != Place::Memory; }
  bool striping() const { return GetParam() == Place::Striped; }

  // The name's length goes last and by value, as a Fortran CHARACTER argument does. The tests set
  // the first unit word of the output list to 0 before the call.
  static int64_t cpy(const int64_t* in, const std::string& name, int64_t* out) {
    return call([&] { zykcpy_(in, name.c_str(), out, name.size()); });
  }
  // Reopens from here on, with the queues, stripes and volumes the lists
  // bring back rather than those in force.
  void reopening() {
    ipar(P::IEXIST) = 1;
    // With one queue and one stripe in force, a count of 4 after the reopen can only have come
    // from the file's list.
    ipar(P::NUMIOQ) = ipar(P::NUMSTP) = 1;
  }
  // The striping of unit LU: queues times stripes, 1 unstriped.
  static int64_t stripes(int64_t lu) {
    // The slot is looked up for striped units only. For 2 queues of 2 stripes the result is 2 * 2
    // = 4.
    if (!io::striped(int(lu))) return 1;
    const int64_t m = io::slot_of(int(lu)).m;
    return zykfil_[fil::STRIPE_NQ + m] * zykfil_[fil::STRIPE_NS + m];
  }
};

TEST_P(RoundTrip, VectorFile) {
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    SCOPED_TRACE("type " + std::to_string(nt));
    // The previous turn's reopening() left IEXIST at 1 and the queue and stripe counts at 1, so
    // both this reset and the renewed place() must come before the next file is created.
    ipar(P::IEXIST) = 0;
    place(GetParam());
    int64_t x[lux::WORDS], y[lux::WORDS];
    const int64_t n = 2100, nv = 3;
    const std::string xname = "VX" + std::to_string(nt), yname = "VY" + std::to_string(nt);
    ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, xname.c_str(), x, 3); }), 0);
    EXPECT_EQ(stripes(x[lux::UNIT]), striping() ? 4 : 1);
    EXPECT_EQ(x[lux::IQSV] != 0, striping());
    // The length comes from the record length in the opened list, not from N, so the whole of each
    // record is filled and compared.
    const int64_t words = x[lux::LENREC] * nv;
    fill(x[lux::UNIT], words, 10 + nt);
    // The -9 marks words the copy fails to set: any left over would break the comparison with the
    // original's list below.
    std::fill(y, y + lux::WORDS, -9);
    y[lux::UNIT] = 0;
    ASSERT_EQ(cpy(x, yname, y), 0);
    EXPECT_NE(y[lux::UNIT], x[lux::UNIT]);
    EXPECT_TRUE(std::equal(x + 1, x + lux::WORDS, y + 1)) << "the lists differ only in their unit";
    EXPECT_EQ(stripes(y[lux::UNIT]), stripes(x[lux::UNIT]));
    // The original goes first, so the words read back below cannot come from its unit.
    ASSERT_EQ(call([&] { zykcv_(x); }), 0);
    if (on_disk()) {
      ASSERT_EQ(call([&] { zykcv_(y); }), 0);
      reopening();
      ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, yname.c_str(), y, 3); }), 0);
      EXPECT_EQ(stripes(y[lux::UNIT]), striping() ? 4 : 1) << "the list brings the striping back";
    }
    EXPECT_EQ(contents(y[lux::UNIT], words), expected(words, 10 + nt));
    ASSERT_EQ(call([&] { zykcv_(y); }), 0);
    EXPECT_EQ(open_units(), 0);
  }
}

TEST_P(RoundTrip, FixedSubmatrixFileOfThreeParts) {
  ipar(P::LBUFSI) = ipar(P::LBUFSR) = ipar(P::LBUFSV) = 0;
  int64_t s[lus::WORDS], c[lus::WORDS];
  const int64_t lenr = 30, leni = 12, lenv = 20, numv = 2, numrec = 7;
  ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SX", s, 2); }), 0);
  // Every record is written whole, in the length the open settled.
  const int parts[] = {lus::RUNIT, lus::IUNIT, lus::VUNIT};
  const int64_t lengths[] = {s[lus::LENR], s[lus::LENI], s[lus::LENV]};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(in_memory(s[parts[k]]), !on_disk());
    // Seeds 20, 21 and 22 differ by part, so parts exchanged in the copy would not compare equal.
    fill(s[parts[k]], lengths[k] * numrec, 20 + k);
  }
  std::fill(c, c + lus::WORDS, -9);
  c[lus::RUNIT] = 0;
  ASSERT_EQ(cpy(s, "SY", c), 0);
  // The three unit words are the only ones allowed to differ between the lists.
  for (int w = 0; w < lus::WORDS; ++w) {
    if (w != lus::RUNIT && w != lus::IUNIT && w != lus::VUNIT) {
      EXPECT_EQ(c[w], s[w]) << "word " << w;
    }
  }
  ASSERT_EQ(call([&] { zykcs_(s); }), 0);
  if (on_disk()) {
    ASSERT_EQ(call([&] { zykcs_(c); }), 0);
    reopening();
    ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SY", c, 2); }), 0);
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(contents(c[parts[k]], lengths[k] * numrec), expected(lengths[k] * numrec, 20 + k))
        << "part word " << parts[k];
  ASSERT_EQ(call([&] { zykcs_(c); }), 0);
  EXPECT_EQ(open_units(), 0);
}

TEST_P(RoundTrip, MatrixFile) {
  for (int64_t isym : {sym::SYMMETRIC, sym::NONSYMMETRIC}) {
    for (int64_t idtype : {dtype::REAL, dtype::COMPLEX}) {
      SCOPED_TRACE("symmetry " + std::to_string(isym) + " type " + std::to_string(idtype));
      ipar(P::IEXIST) = 0;
      place(GetParam());
      const bool nonsym = isym == sym::NONSYMMETRIC;
      // The suffix gives each of the four combinations its own pair of file names.
      const std::string suffix = std::to_string(isym) + std::to_string(idtype);
      const std::string xname = "MX" + suffix, yname = "MY" + suffix;
      Matrix m = make_matrix(xname, isym, idtype);
      int64_t* a = m.lua.data();
      EXPECT_EQ(stripes(a[lua::LUNIT]), striping() ? 4 : 1);
      const int64_t lenrlu = a[lua::LENRLU], lentab = a[lua::LENTAB], lendia = a[lua::LENDIA];
      // The table is read while the original is still open, since it is closed before the final
      // comparison.
      const std::vector<int64_t> table = contents(a[lua::TUNIT], lentab);
      int64_t b[lua::WORDS];
      std::fill(b, b + lua::WORDS, -9);
      b[lua::LUNIT] = 0;
      ASSERT_EQ(cpy(a, yname, b), 0);
      for (int w = lua::LENRLU; w < lua::WORDS; ++w) EXPECT_EQ(b[w], a[w]) << "word " << w;
      // The word went in as -9, so for a symmetric matrix the copy must itself set it to 0.
      EXPECT_EQ(b[lua::UUNIT] != 0, nonsym);
      EXPECT_EQ(stripes(b[lua::LUNIT]), stripes(a[lua::LUNIT]));
      // In memory the copy's pointers address the copy's parts.
      std::vector<int64_t> want_table = table;
      if (!on_disk()) {
        const int64_t n = kOrder;
        for (int64_t j = 0; j < n; ++j) {
          // The table position cp counts from 1 and j from 0: with cp = 11, column j = 0 lies at
          // index 10.
          want_table[size_t(m.t.cp - 1 + j)] = pointer(m, b[lua::LUNIT], j);
          if (nonsym) want_table[size_t(m.t.ucp - 1 + j)] = pointer(m, b[lua::UUNIT], j);
        }
      }
      ASSERT_EQ(call([&] { zykcm_(a); }), 0);
      if (on_disk()) {
        ASSERT_EQ(call([&] { zykcm_(b); }), 0);
        reopening();
        ASSERT_EQ(call([&] { zykom_(b, yname.c_str(), b, yname.size()); }), 0);
        EXPECT_EQ(stripes(b[lua::LUNIT]), striping() ? 4 : 1);
        if (nonsym) {
          EXPECT_EQ(stripes(b[lua::UUNIT]), striping() ? 4 : 1);
        }
      }
      EXPECT_EQ(contents(b[lua::LUNIT], lenrlu), expected(lenrlu, 1));
      if (nonsym) {
        EXPECT_EQ(contents(b[lua::UUNIT], lenrlu), expected(lenrlu, 2));
      }
      EXPECT_EQ(contents(b[lua::DUNIT], lendia), expected(lendia, 3));
      EXPECT_EQ(contents(b[lua::TUNIT], lentab), want_table);
      ASSERT_EQ(call([&] { zykcm_(b); }), 0);
      EXPECT_EQ(open_units(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, RoundTrip,
                         testing::Values(Place::DiskSync, Place::DiskQueued, Place::Memory,
                                         Place::Striped),
                         [](const testing::TestParamInfo<Place>& i) {
                           // GoogleTest appends this to each test's name, so the four names must
                           // be distinct and hold only letters, digits and underscores.
                           return std::string(place_name(i.param));
                         });

}  // namespace
