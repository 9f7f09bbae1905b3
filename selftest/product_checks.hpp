// The product checks at the end of a self-test pass: the vector-file
// products on the solutions with the multiply check of the nonsymmetric
// types, and the residual of the solutions through the library's own
// matrix products.
#pragma once

#include <cstdint>

namespace zyk::selftest {

// The files of one pass as the products see them: the attribute lists of
// the matrix A, the right-hand sides B, the solutions X, the nonsymmetric
// work file Y and the NSUB submatrix files LUS; N equations, NV vectors,
// record lengths LENB and LENX of B and X; MODULE 1 (RS) to 5 (CN). B and X
// have room for the window entry's words (25 words each).
struct PassFiles {
  int64_t module = 1;
  int64_t n = 0, nv = 0, lenb = 0, lenx = 0;
  int64_t* a = nullptr;
  int64_t* b = nullptr;
  int64_t* x = nullptr;
  int64_t* y = nullptr;
  const int64_t* lus = nullptr;
  int64_t nsub = 0;
  int64_t lupr = 6;
};

// P := X^T B, printed under PRINT 8; for RN and CN the multiply check
// G := B^T (X P) - P^T P. Returns the multiply error, the largest magnitude
// of G (0 for the other types). Runs with IACCUM 0.
double vector_product_check(const PassFiles& p);

// The diagonal product over the diagonal of A (coverage only), then X :=
// A X by the element product (MDATAU 0, no input matrices, element files),
// the general multiply (NEWZYK 1) or the matrix product of the test's type;
// then, vector by vector, the largest difference from B, printed under
// PRINT 2. Returns the solution error. Runs with IACCUM 0.
double solution_residual(const PassFiles& p);

// Under PRINT 1: the multiply error (RN and CN) and the solution error on
// LUPR.
void report_errors(const PassFiles& p, double multiply, double solution);

}  // namespace zyk::selftest
