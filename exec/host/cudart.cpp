// The CUDA run time and cuBLAS loaded at run time into their entry tables.
#include "exec/host/cudart.hpp"

#if ZYK_HAVE_CUDA

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

#include "exec/host/loader.hpp"

namespace zyk {
namespace {

enum : int {
#define ZYK_CUDART(name) k_##name,
#include "exec/host/cudart_entries.def"
#undef ZYK_CUDART
  kCudartSlots
};

// The stand-in of slot SLOT, a function of type F: distinct for every slot,
// so that the call checkers still tell the slots apart by their entries.
template <int Slot, class F>
struct StandIn;
template <int Slot, class R, class... A>
struct StandIn<Slot, R (*)(A...)> {
  static R call(A...) {
    if constexpr (std::is_same_v<R, const char*>)
      return "the CUDA run time is not loaded";
    else
      return cudaErrorInitializationError;
  }
};

// The library SONAME opened (once; the loader's own search) or null, with
// the two lines that say why.
void* open_library(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    std::printf(" Could not load %s\n", soname);
    std::printf(" Error is %s\n", error ? error : "");
  }
  return handle;
}

// SLOT = the function NAME of the library HANDLE, SONAME; false, with the
// two lines that say it is missing, when it has none.
template <class F>
bool look_up(void* handle, const char* soname, const char* name, F& slot) {
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    const char* error = dlerror();
    std::printf(" Could not load %s\n", soname);
    std::printf(" Error is %s\n", error ? error : "");
    return false;
  }
  slot = reinterpret_cast<F>(address);
  return true;
}

}  // namespace

CudartTable CUDART = {
#define ZYK_CUDART(name) &StandIn<k_##name, decltype(&::name)>::call,
#include "exec/host/cudart_entries.def"
#undef ZYK_CUDART
};
static_assert(sizeof(CudartTable) == kCudartSlots * sizeof(void*));

bool load_cuda_runtime() {
  static void* handle = nullptr;
  if (handle != nullptr) return true;
  void* lib = open_library(ZYK_CUDART_SONAME);
  if (lib == nullptr) return false;
  CudartTable t = CUDART;
  bool found = true;
#define ZYK_CUDART(name) found = found && look_up(lib, ZYK_CUDART_SONAME, #name, t.name);
#include "exec/host/cudart_entries.def"
#undef ZYK_CUDART
  if (!found) return false;
  CUDART = t;
  handle = lib;
  return true;
}

bool load_cublas() {
  static void* handle = nullptr;
  if (handle == nullptr) handle = open_library(ZYK_CUBLAS_SONAME);
  if (handle == nullptr) return false;
  EntryFn t[cublas::kCount] = {};
  bool found = true;
#define ZYK_CUBLAS(slot, symbol) found = found && look_up(handle, ZYK_CUBLAS_SONAME, #symbol, t[cublas::slot]);
#include "exec/host/cublas_entries.def"
#undef ZYK_CUBLAS
  if (!found) return false;
  for (int k = 0; k < cublas::kCount; ++k) CUBLAS[k] = t[k];
  return true;
}

}  // namespace zyk

#endif
