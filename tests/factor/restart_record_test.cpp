// The restart record of a block factor on disk (the two words after its
// segment table): every factorization ends with every block column safe,
// with IREST or without; a later call that writes the file lowers the record
// to the block columns before its restart point, and a restart past the
// record, or of a file that has none, is refused with error 34 (the restart
// equation, the first equation not yet safe) and changes nothing; a copy
// keeps the record.
#include <array>
#include <cstring>

#include "tests/factor/block_factor_fixture.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

namespace zyk::bfactest {
namespace {

class RestartRecord : public BlockFactor {
 protected:
  // The two words after the table of LUA's segment-table file: the tag
  // and the last safe block column.
  std::array<int64_t, 2> record(const int64_t* lua) {
    const std::vector<double> w = words(lua[lua::TUNIT], lua[lua::LENTAB] + 1, 2);
    std::array<int64_t, 2> r{};
    std::memcpy(r.data(), w.data(), sizeof r);
    return r;
  }
  int64_t safe(const int64_t* lua) {
    const std::array<int64_t, 2> r = record(lua);
    return r[0] == restart_record::TAG ? r[1] : -1;
  }
};

TEST_F(RestartRecord, TellsHowFarTheFactorIsSafe) {
  g_matrix = TestMatrix{filetest::RS, false};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(filetest::RS, 150, 0, false, a.data(), "RECORD"));
  const int64_t nseg = a[lua::NUMSEG], nb = a[lua::NEQBIO];
  ASSERT_GE(nseg, 4);
  const std::array<int64_t, 2> created = record(a.data());
  EXPECT_EQ(created, (std::array<int64_t, 2>{0, 0})) << "the end of the table file as created";

  // A file that was never factored has no record: nothing of it is safe.
  ipar(P::LOWASM) = nb + 1;
  EXPECT_EQ(factor(filetest::RS, a.data()), err::VALUE);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], nb + 1) << "the restart equation";
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 1) << "the first equation not yet safe";
  EXPECT_EQ(record(a.data()), created) << "the refusal wrote nothing";

  ipar(P::LOWASM) = 1;
  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(safe(a.data()), nseg) << "without IREST";
  ipar(P::IREST) = 1;
  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(safe(a.data()), nseg) << "under IREST";
  ipar(P::IREST) = 0;

  // An assembly into the file from block column 3 on: block columns 1 and 2
  // are still factored, the others hold the matrix.
  std::array<int64_t, lua::WORDS> none{};
  ipar(P::LOWASM) = 2 * nb + 5;
  ASSERT_EQ(factor(filetest::RS, none.data(), a.data()), 0);
  EXPECT_EQ(safe(a.data()), 2);

  // Past the first block column not yet safe: refused, nothing changed.
  const Factor before = read_factor(filetest::RS, a.data());
  ipar(P::LOWASM) = 3 * nb + 1;
  EXPECT_EQ(factor(filetest::RS, a.data()), err::VALUE);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 3 * nb + 1) << "the restart equation";
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 2 * nb + 1) << "the first equation not yet safe";
  EXPECT_EQ(safe(a.data()), 2);
  Factor after = read_factor(filetest::RS, a.data());
  Factor want = before;
  expect_same_factor(filetest::RS, after, want);
  // At the first unsafe block column the call goes ahead and ends with
  // every block column safe.
  ipar(P::LOWASM) = 2 * nb + 1;
  EXPECT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(safe(a.data()), nseg);

  // A copy carries the record: it restarts where its original would.
  std::array<int64_t, lua::WORDS> copy{};
  zykcpy_(a.data(), "COPY", copy.data(), 4);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(safe(copy.data()), nseg);
  ipar(P::LOWASM) = 2 * nb + 1;
  EXPECT_EQ(factor(filetest::RS, copy.data()), 0);
  close(copy.data());
  ipar(P::LOWASM) = 1;
  close(a.data());
}

}  // namespace
}  // namespace zyk::bfactest
