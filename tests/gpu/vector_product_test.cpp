// The product of vector files with one emulated GPU: the column tiles that
// the memory plan takes from the free memory are multiples of ICHUNK, a
// zero ICHUNK becomes NCORES (complex: half of it), an ICHUNK below 1 counts
// as 1; every result equals the plain loops. Each case runs the library in
// a child process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "products/vector_product.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

namespace {

using namespace zyk;
using gpu_run::has;
using cplx = std::complex<double>;
using ll = long long;

// A region of the pool for the scope; WORDS 0 leaves it empty.
struct Region {
  int64_t md1 = 1, md2 = 0;
  explicit Region(int64_t words, const char* name = "test") {
    const int64_t limit = 0, len = int64_t(std::string(name).size());
    if (words > 0) zyk__getrmd_(&words, &md1, &md2, &limit, name, &len);
  }
  ~Region() {
    if (md2 >= md1) zyk__retrmd_(&md1, &md2);
  }
  double* data() const { return reinterpret_cast<double*>(pool_word(md1)); }
  int64_t words() const { return md2 - md1 + 1; }
};

double word_value(int64_t file, int64_t w) { return std::sin(0.37 * double(w) + double(file)); }

// A vector file on disk of N entries by NV vectors, word w = word_value.
std::vector<int64_t> file_of(bool complex, int64_t n, int64_t nv, const char* name, int64_t id) {
  std::vector<int64_t> lux(lux::WORDS, 0);
  const int64_t nt = complex ? 2 : 1;
  zykov_(&n, &nt, &nv, name, lux.data(), std::string(name).size());
  const int64_t words = lux[lux::LENREC] * nv;
  const Region r(words);
  for (int64_t w = 0; w < words; ++w) r.data()[w] = word_value(id, w);
  const double at = 1.0;
  zykwr8_(&lux[lux::UNIT], &at, r.data(), &words);
  return lux;
}

// C against the plain loops of C = A B, at the rounding of each entry's K
// terms, the sum of their magnitudes its size (tests/oracle.hpp): at most
// oracle::kBound when right.
double error_of(bool complex, const std::vector<int64_t>& c, int64_t m, int64_t n, int64_t k,
                int64_t la, int64_t lb) {
  const int64_t lc = c[lux::LENREC], wpe = complex ? 2 : 1, words = lc * n;
  const Region r(words);
  const double at = 1.0;
  zykrd8_(&c[lux::UNIT], &at, r.data(), &words);
  auto entry = [&](int64_t file, int64_t ld, int64_t row, int64_t col) {
    const int64_t w = col * ld + row * wpe;
    return complex ? cplx(word_value(file, w), word_value(file, w + 1)) : cplx(word_value(file, w), 0.0);
  };
  double err = 0.0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      cplx s = 0.0;
      double size = 0.0;
      for (int64_t q = 0; q < k; ++q) {
        const cplx t = entry(1, la, i, q) * entry(2, lb, q, j);
        s += t;
        size += std::abs(t);
      }
      const int64_t w = j * lc + i * wpe;
      const cplx got = complex ? cplx(r.data()[w], r.data()[w + 1]) : cplx(r.data()[w], 0.0);
      err = std::max(err, oracle::difference_error(got, s, k, size));
    }
  return err;
}

// The column tiles of the progress lines: the count of columns of each.
std::vector<int64_t> column_tiles(const std::string& out) {
  std::vector<int64_t> tiles;
  for (size_t p = out.find("V*V   MULTIPLY"); p != std::string::npos; p = out.find("V*V   MULTIPLY", p + 1)) {
    long long first = 0, last = 0;
    if (std::sscanf(out.c_str() + p + 14, "%lld %lld", &first, &last) == 2) tiles.push_back(last - first + 1);
  }
  return tiles;
}

struct Case {
  bool complex;
  int64_t ichunk, ncores;
  int64_t chunk;  // the multiple the tiles are cut in
  int64_t after;  // ICHUNK after the call
};

TEST(GpuVectorProduct, TilesFromFreeMemoryAreMultiplesOfTheChunk) {
  const Case cases[] = {
      {false, 6, 0, 6, 6}, {true, 4, 0, 4, 4}, {false, 0, 5, 5, 5}, {true, 0, 10, 5, 5}, {false, -3, 0, 1, -3},
      {false, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.complex ? "complex" : "real") + " ICHUNK " + std::to_string(c.ichunk) +
                 " NCORES " + std::to_string(c.ncores));
    char tmpl[] = "/tmp/zykgpuvvvXXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto r = gpu_run::run(
        {{"ZYKEMU_DEVICES", "1"}, {"ZYKEMU_DEVICE", "mem=4M"}, {"ZYKDISK", dir.string()}}, [&] {
          gpu_run::watchdog(100);
          ipar(P::IERROR) = 1;
          ipar(P::MAXCPU) = 1;
          ipar(P::IOSYNC) = 1;
          ipar(P::IACCUM) = 0;
          ipar(P::LSECTR) = 4;  // records of about their entries, not of a page
          const int64_t m = 60, n = 41, k = 50;
          const auto a = file_of(c.complex, m, k, "A", 1), b = file_of(c.complex, k, n, "B", 2),
                     cc = file_of(c.complex, m, n, "C", 3);
          ipar(P::MAXGPU) = 1;
          ipar(P::ICHUNK) = c.ichunk;
          ipar(P::NCORES) = c.ncores;
          ipar(P::IPRVV) = 2;
          {
            // Room for a few columns a tile: B, C and A all tiled.
            const int64_t wpe = c.complex ? 2 : 1;
            const Region squeeze(zyk__maxreg_() - 3 * ipar(P::MALIGN) - 2300 * wpe, "squeeze");
            const char op = 'N';
            if (c.complex)
              zyk__cncvvv_(&op, a.data(), b.data(), cc.data(), cc.data(), 1);
            else
              zyk__rncvvv_(&op, a.data(), b.data(), cc.data(), cc.data(), 1);
          }
          ipar(P::IPRVV) = 0;
          std::printf("#nerror %lld ichunk %lld\n", ll(ipar(P::NERROR)), ll(ipar(P::ICHUNK)));
          const double err = error_of(c.complex, cc, m, n, k, a[lux::LENREC], b[lux::LENREC]);
          std::printf("#error %s\n", err <= oracle::kBound ? "small" : std::to_string(err).c_str());
          ipar(P::MAXGPU) = 1;
        });
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.status, zyk::test::kReturned) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "#nerror 0 ichunk " + std::to_string(c.after) + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "#error small\n")) << r.out;
    const std::vector<int64_t> tiles = column_tiles(r.out);
    ASSERT_GE(tiles.size(), 2u) << r.out;
    int64_t columns = 0;
    for (size_t t = 0; t < tiles.size(); ++t) {
      columns += tiles[t];
      if (t + 1 < tiles.size()) {
        EXPECT_EQ(tiles[t], tiles[0]);
        EXPECT_EQ(tiles[t] % c.chunk, 0) << "tile " << t + 1 << " of " << tiles[t] << " columns";
      }
    }
    EXPECT_EQ(columns, 41);
  }
}

}  // namespace
