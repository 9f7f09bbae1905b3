// The text the matrix-file product prints under IPRMV 3 (the banners, the
// problem line with its accumulated operand, the table header and a
// progress line per pass), byte for byte against its golden copy with the
// digits of the measured times masked: Y = Z − A·X for an rs block file of
// 37 equations and 3 vectors in a pool that holds one vector a pass.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/files/matrix_init_fixture.hpp"
#include "tests/mvm/matrix_product_fixture.hpp"

namespace zyk::mvmtest {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZYK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// TEXT with every digit of a fixed-point number (the times) as '#'.
std::string times_masked(const std::string& text) {
  std::string out = text;
  const std::regex number("[0-9]+\\.[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator();
       ++it)
    for (size_t k = size_t(it->position()); k < size_t(it->position() + it->length()); ++k)
      if (out[k] != '.') out[k] = '#';
  return out;
}

class ProductText : public SolveRun {};

TEST_F(ProductText, BannersProblemLineAndAProgressLinePerPass) {
  ipar(P::IPRMV) = 0;
  int64_t lua[lua::WORDS] = {}, lx[lux::WORDS] = {}, ly[lux::WORDS] = {}, lz[lux::WORDS] = {};
  make_matrix<RS>(37, fmt::BLOCK, 8, 4, 1, 0, lua, 12);
  const Tables tab = read_tables(lua);
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= 37; ++j) first.push_back(tab.firstrow(j));
  const Dense<double> a = make_dense<MRS>(first, 3);
  write_block_matrix<MRS>(lua, a);
  int64_t nv = 3;
  open_vectors(37, 1, nv, "TXTX", 0, lx);
  open_vectors(37, 1, nv, "TXTY", 0, ly);
  open_vectors(37, 1, nv, "TXTZ", 0, lz);
  const auto x = random_vectors<double>(37, nv, 5), z = random_vectors<double>(37, nv, 6);
  put_vectors(lx, x);
  put_vectors(lz, z);
  ipar(P::IACCUM) = -1;
  // The least pool that runs the product: one vector a pass.
  int64_t leave = 64;
  for (;; leave += 16) {
    const Squeeze s(leave);
    ipar(P::NERROR) = 0;
    MRS::mvm(lua, lx, ly, &nv, lz);
    if (ipar(P::NERROR) != err::MEMORY) break;
  }
  ASSERT_EQ(ipar(P::NERROR), 0);
  std::string text;
  {
    const Squeeze s(leave);
    filetest::PrintUnit pr(P::LUPR, 17);
    ipar(P::IPRMV) = 3;
    MRS::mvm(lua, lx, ly, &nv, lz);
    ipar(P::IPRMV) = 0;
    text = pr.text();
  }
  ipar(P::IACCUM) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(times_masked(text), golden("matrix_product_iprmv3.txt")) << text;
  EXPECT_LE(product_error(a, x, get_vectors<double>(ly, nv), reference<double>(a, x, &z, -1)), oracle::kBound);
  zykcv_(lz);
  zykcv_(lx);
  zykcv_(ly);
  zykcm_(lua);
}

}  // namespace
}  // namespace zyk::mvmtest
