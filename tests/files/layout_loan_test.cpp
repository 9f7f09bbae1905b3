// The loan of a matrix file's layout to the parameter table for one call:
// the five layout words of the list are in force inside the call, and the
// table (the layout, every parameter kept, the kernels' scratch words) is as
// before once the call has ended, by a normal or an error return.
#include "files/layout_loan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "exec/errors/error.hpp"
#include "tests/started_tables.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace {

using namespace zyk;
using files::LayoutLoan;

// Each layout parameter with its word of the list.
struct Word {
  int param, word;
};
constexpr Word kLayout[] = {{P::MFMAT, lua::MFMAT},   {P::NEQBIO, lua::NEQBIO},
                            {P::NEQBLK, lua::NEQBLK}, {P::IJSTEP, lua::IJSTEP},
                            {P::INSIDE, lua::INSIDE}};

// What the table holds before a call: values no list below gives.
struct Table {
  int64_t layout[std::size(kLayout)], invdia, neqbd, iscrat, lenaux;
  static Table now() {
    Table t{};
    for (size_t i = 0; i < std::size(kLayout); ++i) t.layout[i] = ipar(kLayout[i].param);
    t.invdia = ipar(P::INVDIA);
    t.neqbd = ipar(P::NEQBD);
    t.iscrat = zykdat_[dat::ISCRAT];
    t.lenaux = zykdat_[dat::LENAUX];
    return t;
  }
};

class Loan : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::make_started_tables();
    ipar(P::MFMAT) = fmt::PROFILE;
    ipar(P::NEQBIO) = 0;
    ipar(P::NEQBLK) = 3;
    ipar(P::IJSTEP) = 1;
    ipar(P::INSIDE) = 0;
    ipar(P::INVDIA) = 0;
    ipar(P::NEQBD) = 4;
    zykdat_[dat::ISCRAT] = 100;
    zykdat_[dat::LENAUX] = 200;
    before_ = Table::now();
    // A block file in panels: every layout word differs from the table's.
    list_[lua::MFMAT] = fmt::BLOCK;
    list_[lua::NEQBIO] = 64;
    list_[lua::NEQBLK] = 16;
    list_[lua::IJSTEP] = 8;
    list_[lua::INSIDE] = 2;
  }
  void expect_loaded() const {
    for (const auto& w : kLayout) EXPECT_EQ(ipar(w.param), list_[w.word]) << "parameter " << w.param;
  }
  // The table as before the call; the scratch words too unless KEPT.
  void expect_restored(bool scratch_kept = false) const {
    const Table t = Table::now();
    for (size_t i = 0; i < std::size(kLayout); ++i)
      EXPECT_EQ(t.layout[i], before_.layout[i]) << "parameter " << kLayout[i].param;
    EXPECT_EQ(t.invdia, before_.invdia);
    EXPECT_EQ(t.neqbd, before_.neqbd);
    if (scratch_kept) return;
    EXPECT_EQ(t.iscrat, before_.iscrat);
    EXPECT_EQ(t.lenaux, before_.lenaux);
  }
  // What a call changes besides the layout: a kept parameter and the
  // scratch words of its workspace.
  static void work() {
    ipar(P::INVDIA) = 1;
    zykdat_[dat::ISCRAT] = 4096;
    zykdat_[dat::LENAUX] = 512;
  }

  Table before_{};
  std::array<int64_t, lua::WORDS> list_{};
};

TEST_F(Loan, LoadedAtTheStartOfACallAndPutBackAtItsEnd) {
  {
    const LayoutLoan loan(list_.data(), {P::INVDIA});
    expect_loaded();
    EXPECT_EQ(ipar(P::NEQBD), before_.neqbd) << "a parameter not kept is left alone";
    work();
  }
  expect_restored();
}

TEST_F(Loan, LoadedLaterInTheCallAndKeptParametersPutBackWithIt) {
  {
    LayoutLoan loan;
    loan.keep(P::INVDIA);
    loan.keep(P::NEQBD);
    ipar(P::NEQBD) = 0;
    loan.load(list_.data());
    expect_loaded();
    work();
  }
  expect_restored();
}

// A call that meets an error after it loaded the layout and changed the
// table returns 1 (IERROR set) through the loan's scope.
int64_t failing_call(const int64_t* list) {
  const LayoutLoan loan(list, {P::INVDIA});
  ipar(P::INVDIA) = 1;
  zykdat_[dat::ISCRAT] = 4096;
  zykdat_[dat::LENAUX] = 512;
  if (ipar(P::NEQBIO) != list[lua::NEQBIO]) return 0;
  return raise_error(err::MEMORY, {1, 2, 3, 0});
}

TEST_F(Loan, PutBackByAnErrorReturn) {
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  EXPECT_EQ(failing_call(list_.data()), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  expect_restored();
}

TEST_F(Loan, ScratchWordsLeftAsTheCallSetThemWhenAsked) {
  {
    const LayoutLoan loan(list_.data(), {P::INVDIA}, LayoutLoan::Scratch::Keep);
    work();
  }
  expect_restored(true);
  EXPECT_EQ(zykdat_[dat::ISCRAT], 4096);
  EXPECT_EQ(zykdat_[dat::LENAUX], 512);
}

// A parameter kept, changed and kept again (a layout word kept before the
// list's layout is loaded) ends with its value before the call.
TEST_F(Loan, ParameterKeptTwiceGetsItsFirstValueBack) {
  {
    LayoutLoan loan;
    loan.keep(P::NEQBLK);
    ipar(P::NEQBLK) = 99;
    loan.load(list_.data());
    EXPECT_EQ(ipar(P::NEQBLK), list_[lua::NEQBLK]);
  }
  expect_restored();
}

}  // namespace
