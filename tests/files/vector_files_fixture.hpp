// Vector files for the product tests: files opened where a test places
// them, their words read and written whole through the fixture's scratch
// words, random contents, and a pool cut down to a given number of words.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/pool_squeeze.hpp"
#include "zykdefc.h"

namespace zyk::filetest {

class VectorFiles : public FileObjects {
 protected:
  struct Vectors {
    std::array<int64_t, lux::WORDS> lux{};
    int64_t* l() { return lux.data(); }
    int64_t lenrec() const { return lux[lux::LENREC]; }
  };
  // NV vectors of N entries of type NT (1 real, 2 complex) placed by P.
  Vectors open_vectors(int64_t n, int64_t nt, int64_t nv, Place p, const std::string& name) {
    place(p);
    Vectors f;
    EXPECT_EQ(call([&] { zykov_(&n, &nt, &nv, name.c_str(), f.l(), name.size()); }), 0);
    return f;
  }
  // Every word of the vectors of F (LENREC words each).
  std::vector<double> words(Vectors& f) {
    const int64_t n = f.lux[lux::LENREC] * f.lux[lux::NUMVEC];
    EXPECT_LE(n, kScratch);
    auto* s = reinterpret_cast<double*>(scratch_);
    EXPECT_EQ(iotest::read_at(f.lux[lux::UNIT], 1, offset(s), n), 0);
    return std::vector<double>(s, s + n);
  }
  void put(Vectors& f, const std::vector<double>& w) {
    ASSERT_LE(int64_t(w.size()), kScratch);
    auto* s = reinterpret_cast<double*>(scratch_);
    std::copy(w.begin(), w.end(), s);
    ASSERT_EQ(iotest::write_at(f.lux[lux::UNIT], 1, offset(s), int64_t(w.size())), 0);
  }
  // Random words in (-1, 1) for every vector of F, written and returned.
  std::vector<double> random_words(Vectors& f, std::mt19937_64& g) {
    std::vector<double> w(size_t(f.lux[lux::LENREC] * f.lux[lux::NUMVEC]));
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& x : w) x = u(g);
    put(f, w);
    return w;
  }
};

// Entry E of vector V (1-based) of a file's words, LENREC words a vector.
inline std::complex<double> vector_entry(const std::vector<double>& w, int64_t lenrec, bool complex,
                                  int64_t v, int64_t e) {
  const size_t at = size_t((v - 1) * lenrec + (complex ? 2 * (e - 1) : e - 1));
  return complex ? std::complex<double>(w[at], w[at + 1]) : std::complex<double>(w[at], 0.0);
}

using zyk_test::Squeeze;

// The number of times TEXT occurs in S (progress lines, one a pass).
inline size_t occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
  return n;
}

}  // namespace zyk::filetest
