// The CUDA run time and cuBLAS as the library reaches them: loaded at run
// time, not linked, so that the library starts on a machine without them.
// Every run-time function the library calls goes through the entry table
// CUDART, every cuBLAS function through CUBLAS (exec/host/loader.hpp); the
// GPU software check of zyk__zykcso_ loads the libraries and fills the
// tables. Until the CUDA run time is loaded, and when it cannot be, each
// CUDART slot holds a stand-in of its own that fails as a run time without
// a driver does: status cudaErrorInitializationError (the error texts: a
// text that says the run time is not loaded).
//
// The libraries are opened by their sonames with the dynamic loader's own
// search (LD_LIBRARY_PATH, its cache, the system directories), the search
// that would have found them had they been linked, so that a directory put
// first in LD_LIBRARY_PATH (the tests' emulated device) decides which are
// used.
#pragma once

#if ZYK_HAVE_CUDA

#include <cuda_runtime_api.h>

namespace zyk {

// One slot per function of exec/host/cudart_entries.def, of the type the
// CUDA run time's header gives the function.
struct CudartTable {
#define ZYK_CUDART(name) decltype(&::name) name;
#include "exec/host/cudart_entries.def"
#undef ZYK_CUDART
};
extern CudartTable CUDART;

// Opens the CUDA run time and fills CUDART; the library stays open for the
// life of the process and later calls only answer. False when the library
// or one of its functions is missing (printed, CUDART left as it was).
bool load_cuda_runtime();

// Opens cuBLAS and fills CUBLAS (again, with the same addresses, at every
// call). False when the library or one of its functions is missing
// (printed, CUBLAS left as it was).
bool load_cublas();

}  // namespace zyk

#endif
