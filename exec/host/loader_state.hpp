// State of the run-time loader shared by its source files: the library
// opened last, the outcome of the last search, and the directories found.
#pragma once

#include "exec/host/loader.hpp"

namespace zyk {

inline constexpr int kPathLen = 256;

struct LoaderState {
  void* shared_object = nullptr;  // handle of the library opened last
  int ifind = 0;                  // 1 when the last search opened a library
  int iget = 1;                   // 0 in the listing mode: nothing is looked up
  char cwd_path[kPathLen] = {};   // the working directory at the check
  char numa_path[kPathLen] = {};  // value of ZYKNUMA
  char nvml_path[kPathLen] = {};  // value of ZYKNVML
};
extern LoaderState loader;

// Stores the address of NAME in the library opened last into SLOT (null when
// missing); in the listing mode SLOT is left as it is. One routine for every
// entry type of the tables.
template <class F>
void load_entry(const char* name, F& slot) {
  if (!loader.iget) return;
  slot = reinterpret_cast<F>(zyk__getEntry(name));
}

// The GPU software check; clears the GPU words when the software is unusable.
void check_gpu_software();

// Loads cuBLAS into CUBLAS (exec/host/cudart.hpp) and reports its version.
void fill_cublas();

}  // namespace zyk
