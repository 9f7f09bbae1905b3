// The per-thread BLAS setting: OpenBLAS (its OpenMP build) kept on one
// thread per calling thread.
#include "exec/threads/blas_thread.hpp"

// OpenBLAS's thread control; weak, so that another BLAS links as well.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace zyk::blas {

void prepare_thread() {
  // The library runs its own threads; a threaded BLAS inside each of them
  // would oversubscribe the cores. The OpenMP build of OpenBLAS takes its
  // thread count from the calling thread's OpenMP setting, so every thread
  // sets one thread before its first call.
  static thread_local const bool single = [] {
    if (openblas_set_num_threads) openblas_set_num_threads(1);
    return true;
  }();
  (void)single;
}

}  // namespace zyk::blas
