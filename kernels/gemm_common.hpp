// What the multiply drivers, their CPU tasks and the register-blocked
// kernels share: the operation codes of the operands, the update code that
// stands for (ALPHA, BETA), the deal of pieces to tasks and the task's slice
// of the multiply scratch area.
#pragma once

#include <complex>
#include <cstdint>

namespace zyk {

using cplx = std::complex<double>;

// Operation codes of the dense kernels (ITRANSA, ITRANSB). A code with the
// value 8 set names an operand held in the block-update layout.
namespace opcode {
inline constexpr int64_t N = 0, T = 1, C = 2, CN = 3;
inline constexpr int64_t N_BLKUPD = 8, T_BLKUPD = 9, C_BLKUPD = 10;
inline constexpr int64_t CN_SCRATCH = 19;
}  // namespace opcode

// Update codes: the one integer the tasks receive instead of (ALPHA, BETA).
// Any value not listed means SUB.
namespace ucode {
inline constexpr int64_t SET = 0;     // C := op(A)*op(B)           (1, 0)
inline constexpr int64_t ADD = 1;     // C := C + op(A)*op(B)       (1, 1)
inline constexpr int64_t SUB = -1;    // C := C - op(A)*op(B)       (-1, 1)
inline constexpr int64_t NEGSET = 2;  // C := -op(A)*op(B)          (-1, 0)

// The code of every later inner-dimension chunk of a product whose first
// chunk had CODE: the chunk adds its part, or subtracts it.
constexpr int64_t continued(int64_t code) {
  return (code == SET || code == ADD) ? ADD : SUB;
}
}  // namespace ucode

// (alpha, beta) of an update code.
template <class T>
struct Scale {
  T alpha, beta;
};
template <class T>
constexpr Scale<T> code_scale(int64_t code) {
  switch (code) {
    case ucode::SET: return {T(1), T(0)};
    case ucode::ADD: return {T(1), T(1)};
    case ucode::NEGSET: return {T(-1), T(0)};
    default: return {T(-1), T(1)};
  }
}

// The update code of (ALPHA, BETA) for the drivers: BETA = 0 gives SET, or
// NEGSET when ALPHA = -1; else ALPHA = 1 gives ADD and any other ALPHA SUB.
template <class T>
constexpr int64_t update_code(T alpha, T beta) {
  if (beta == T(0)) return alpha == T(-1) ? ucode::NEGSET : ucode::SET;
  return alpha == T(1) ? ucode::ADD : ucode::SUB;
}

// The pieces (numbered from 1) of task NODE + 1 when tasks 1..FIRST-1 take Q
// pieces and tasks FIRST.. take Q + 1: first..last.
struct PieceRange {
  int64_t first, last;
};
constexpr PieceRange task_pieces(int64_t node, int64_t q, int64_t first) {
  if (node + 1 < first) return {node * q + 1, node * q + q};
  const int64_t s = node * q + node + 2 - first;
  return {s, s + q};
}

// A task's slice of the multiply scratch area: words ISCRAT + node*LENAUX
// onward of the real memory pool, LENAUX long (none when LENAUX is 0).
struct Scratch {
  double* words;
  int64_t len;
};
Scratch task_scratch(int64_t node);

// The BLAS letter of an operation code (through zyk__ctrans_, which ends the
// run with error 63 for a code outside the table).
char op_letter(int64_t code);

// One product of a task: dgemm for real data, the complex multiply with the
// task's scratch slice for complex data.
int task_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
              int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc,
              Scratch scratch);
int task_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
              int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
              Scratch scratch);

// One Winograd-Strassen product in the scratch slice (the complex form
// counts its work array in complex entries: half the slice's words).
int winograd_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha,
                  const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                  double* c, int64_t ldc, Scratch scratch);
int winograd_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
                  int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
                  Scratch scratch);

// Ends the run at once with TEXT on standard output (the tasks' refusals of
// codes they do not handle).
[[noreturn]] void task_stop(const char* text);

}  // namespace zyk
