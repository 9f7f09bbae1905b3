// The self-test's completion of a partial factorization: a factorization
// stopped at NEQSUB leaves the trailing equations NEQSUB..NEQ reduced but
// not factored, and the right-hand sides reduced up to them. The test
// extracts that trailing block, factors and solves it as a dense matrix
// file, and writes the trailing solution back into the solution file, where
// the back substitution of the leading equations finds it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyk::selftest {

// Where the trailing part of one vector (equations NEQSUB..NEQ, DTYPE words
// an equation) lies in its record of LENX words, read and written in whole
// sectors of LSECTR words, and where it lies in the buffer that holds the
// trailing parts of all vectors.
struct TrailingSpan {
  int64_t first;   // word offset in the record of the span's first word, a whole number of sectors
  int64_t length;  // words transferred per vector: whole sectors, cut at the end of the record
  int64_t lead;    // offset in the span of the word of equation NEQSUB
  int64_t stride;  // words between two vectors in the buffer, a whole number of terms
};
TrailingSpan trailing_span(int64_t neq, int64_t neqsub, int64_t dtype, int64_t lsectr, int64_t lenx);

// Solves the trailing system of the factor file F (matrix file list) for the
// NV reduced vectors of the solution file X (vector file list) of a test of
// MODULE ("RS", "RN", "CH", "CS" or "CN"), whose factorization stopped at
// the library parameter NEQSUB, and leaves the trailing solutions in X. All
// memory and files it takes are given back before it returns.
void solve_trailing(std::string_view module, const int64_t* f, int64_t* x, int64_t nv);

}  // namespace zyk::selftest
