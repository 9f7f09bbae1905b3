// The BLAS setting every library thread takes before its first BLAS call:
// the library divides the work among its own threads, so the BLAS runs on
// one thread inside each of them.
#pragma once

namespace zyk::blas {

// Sets the calling thread's BLAS to one thread, once per thread; every call
// through the BLAS wrappers (kernels/blas.hpp) does it first. A thread that
// will call the BLAS side by side with others does it when it starts, one
// thread at a time: the first call of several threads at once races inside
// OpenBLAS.
void prepare_thread();

}  // namespace zyk::blas
