// The restart record of a block factor on disk (the two words after its
// segment table): a factorization without IREST writes none, one under
// IREST ends with every block column safe; a later call that writes the
// file lowers the record to the block columns before its restart point,
// and a restart past the record is refused with error 34 (the restart
// equation, the first equation not yet safe) and changes nothing.
#include <array>
#include <cstring>

#include "tests/factor/block_factor_fixture.hpp"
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

  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(record(a.data()), created) << "no record without IREST";

  ipar(P::IREST) = 1;
  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(safe(a.data()), nseg);

  // Without IREST the block columns from the restart point on are written
  // but not flushed: the record comes down to those before it.
  ipar(P::IREST) = 0;
  ipar(P::LOWASM) = 2 * nb + 5;
  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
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
  // At the first unsafe block column the call goes ahead.
  ipar(P::LOWASM) = 2 * nb + 1;
  ipar(P::IREST) = 1;
  EXPECT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_EQ(safe(a.data()), nseg);

  // An assembly into the file from block column 2 on: block column 1 is
  // still factored, the others hold the matrix.
  std::array<int64_t, lua::WORDS> none{};
  ipar(P::LOWASM) = nb + 1;
  ASSERT_EQ(factor(filetest::RS, none.data(), a.data()), 0);
  EXPECT_EQ(safe(a.data()), 1);
  ipar(P::LOWASM) = 2 * nb + 1;
  EXPECT_EQ(factor(filetest::RS, a.data()), err::VALUE);
  ipar(P::LOWASM) = 1;
  close(a.data());
}

}  // namespace
}  // namespace zyk::bfactest
