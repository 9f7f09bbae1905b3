// The classification of attribute lists by the file type of the unit in
// their word 0.
#include "files/ftype.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

using namespace zyk;

struct Kind {
  int64_t kind, dtype, nrows, ncols;
  bool operator==(const Kind&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Kind& k) {
  return os << "(" << k.kind << ", " << k.dtype << ", " << k.nrows << ", " << k.ncols << ")";
}

Kind classify(const std::array<int64_t, 25>& list) {
  // Outputs start as garbage: every call writes all four.
  Kind k{-7, -7, -7, -7};
  zyk__ftype_(list.data(), &k.kind, &k.dtype, &k.nrows, &k.ncols);
  return k;
}

class Classify : public testing::Test {
 protected:
  void SetUp() override { zyk_test::make_started_tables(); }
  // Unit 17 takes the type word T (as the file table stores it).
  static std::array<int64_t, 25> list_of_type(int64_t t) {
    fil_at(fil::TYPE, 17) = t;
    std::array<int64_t, 25> l{};
    l[0] = 17;
    return l;
  }
};

TEST_F(Classify, MatrixFileOfEveryFormatGivesItsOrderAndType) {
  for (int64_t mfmat : {fmt::PROFILE, fmt::BLOCK, fmt::SLAB})
    for (int64_t idtype : {dtype::REAL, dtype::COMPLEX}) {
      auto lua = list_of_type(ftype::LOWER);
      lua[lua::NUMEQ] = 500;
      lua[lua::IDTYPE] = idtype;
      lua[lua::MFMAT] = mfmat;
      lua[lux::NUMEQ] = 11;  // words of the other lists are not read
      lua[lux::NUMVEC] = 12;
      EXPECT_EQ(classify(lua), (Kind{1, idtype, 500, 500})) << "format " << mfmat;
    }
}

TEST_F(Classify, VectorFileGivesEquationsAndVectors) {
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    auto lux = list_of_type(ftype::VECTOR);
    lux[lux::NUMEQ] = 1000;
    lux[lux::DTYPE] = nt;
    lux[lux::NUMVEC] = 7;
    lux[lua::NUMEQ] = 3;
    lux[lua::IDTYPE] = 9;
    EXPECT_EQ(classify(lux), (Kind{2, nt, 1000, 7}));
  }
}

TEST_F(Classify, SubmatrixFileHasNoShape) {
  auto lus = list_of_type(ftype::SUBREAL);
  for (int w = 1; w < 25; ++w) lus[w] = 100 + w;
  EXPECT_EQ(classify(lus), (Kind{3, 0, 0, 0}));
}

// A segment table, a diagonal, an upper part, the integer and vector parts
// of a submatrix file, a page file, /dev/zero, a raw device and a free
// unit are no operands.
TEST_F(Classify, OtherFileTypesAreNone) {
  for (int64_t t : {int64_t(-ftype::SEGTAB), int64_t(ftype::DIAG), int64_t(ftype::UPPER),
                    int64_t(-ftype::SUBINT), int64_t(ftype::SUBVEC), int64_t(ftype::PAGE),
                    int64_t(ftype::DEVZERO), int64_t(ftype::RAWDEV), int64_t(0)}) {
    auto l = list_of_type(t);
    l[lua::NUMEQ] = l[lux::NUMEQ] = l[lux::NUMVEC] = 5;
    l[lua::IDTYPE] = l[lux::DTYPE] = 1;
    EXPECT_EQ(classify(l), (Kind{0, 0, 0, 0})) << "type word " << t;
  }
}

// The words where a unit 0, 4097 or -5 would find its type word hold
// types that classify: none of them is read.
TEST_F(Classify, UnitsOutsideTheTableAreNoneWithoutReadingIt) {
  for (int64_t u : {int64_t(0), int64_t(kMaxUnits + 1), int64_t(-5)}) {
    zykfil_[fil::word(fil::TYPE, 0)] = ftype::LOWER;
    zykfil_[fil::word(fil::TYPE, 0) + kMaxUnits + 1] = ftype::VECTOR;
    zykfil_[fil::word(fil::TYPE, 0) - 5] = ftype::SUBREAL;
    std::array<int64_t, 25> l{};
    l[0] = u;
    l[lua::NUMEQ] = l[lux::NUMEQ] = l[lux::NUMVEC] = 5;
    l[lua::IDTYPE] = l[lux::DTYPE] = 1;
    EXPECT_EQ(classify(l), (Kind{0, 0, 0, 0})) << "unit " << u;
  }
}

}  // namespace
