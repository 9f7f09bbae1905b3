// The library search and the entry lookup of the run-time libraries.
#include "exec/host/loader.hpp"

#include <dlfcn.h>
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/host/loader_state.hpp"

namespace zyk {

EntryFn NVML[nvml::kCount];
// The slots start out null. load_cublas replaces them only once it has found every symbol, and
// fill_cublas calls through them only after that succeeded.
EntryFn CUBLAS[cublas::kCount];
// The slots are not all encoded alike: fill_cublas splits the last as v / 10000, v % 10000 / 100
// and v % 100, so 120100 is 12.1.0, while the driver and run-time versions use thousands and tens,
// so 12010 is 12.1.0.
int32_t cudaGlobal[4];

// Built from the same entry list as the nvml enumeration, so the name at index k belongs to slot k
// of NVML.
const char* const kNvmlNames[nvml::kCount] = {
#define ZYK_NVML(name) #name,
#include "exec/host/nvml_entries.def"
#undef ZYK_NVML
};

LoaderState loader;

namespace {

// The system directories searched after the variable's directory.
constexpr const char* kSoPath[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/lib/x86-64-linux-gnu"};

// Null, empty and relative directories all fail this test.
bool usable_dir(const char* dir) { return dir != nullptr && dir[0] == '/'; }

// A directory that was refused is left out, because it was not searched.
void print_not_found(const char* file, const char* dir) {
  std::printf(" %s not found in any of the directories:.\n", file);
  if (usable_dir(dir)) std::printf("   %s\n", dir);
  for (const char* d : kSoPath) std::printf("   %s\n", d);
  std::printf("Try\n");
  std::printf("  ldconfig -p | grep %s\n", file);
  std::printf("to find the file location and place the directory in your\n");
  std::printf("LD_LIBRARY_PATH environment variable.\n");
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// Success is told by loader.ifind, not by FOUND: once dlopen succeeds the library counts as found,
// even if its path cannot be determined and FOUND ends up empty. A failed dlopen leaves FOUND as
// it was and sets loader.shared_object to null.
void zyk__loadSharedObject(const char* path, char* found) {
  std::printf(" Searching for %s\n", path);
  loader.ifind = 0;
  loader.shared_object = dlopen(path, RTLD_LAZY);
  if (loader.shared_object == nullptr) return;
  loader.ifind = 1;
  found[0] = '\0';
  // FOUND = the directory the loader took the library from, "/", its name.
  char origin[PATH_MAX + 1] = {};
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* error = nullptr;
  // The origin is asked of the loader because PATH may be a bare file name. An origin of
  // /usr/lib64 and the name libx.so give /usr/lib64/libx.so; a result that does not fit in
  // kPathLen counts as an error and is cleared below.
  if (dlinfo(loader.shared_object, RTLD_DI_ORIGIN, origin) != 0)
    error = dlerror();
  else if (std::snprintf(found, kPathLen, "%s/%s", origin, name) >= kPathLen)
    error = std::strerror(ENAMETOOLONG);
  if (error != nullptr) {
    found[0] = '\0';
    std::printf(" Error getting path to %s\n", path);
    std::printf(" Error is %s\n", error);
    return;
  }
  std::printf(" Found %s\n", found);
}

// The first candidate that opens ends the search, so the order of the attempts decides which copy
// is used. A relative DIR is reported and skipped, and the search goes on.
void zyk__checkSharedObject(const char* file, const char* dir, char* found) {
  found[0] = '\0';
  if (dir != nullptr && dir[0] != '\0') {
    if (usable_dir(dir)) {
      const std::string path = std::string(dir) + "/" + file;
      zyk__loadSharedObject(path.c_str(), found);
      if (loader.ifind) return;
    } else {
      std::printf(" %s is not an absolute path: not searched\n", dir);
    }
  }
  for (const char* d : kSoPath) {
    const std::string path = std::string(d) + "/" + file;
    zyk__loadSharedObject(path.c_str(), found);
    if (loader.ifind) return;
  }
  // Last the loader's own search (LD_LIBRARY_PATH, its cache and defaults).
  zyk__loadSharedObject(file, found);
  if (loader.ifind) return;
  found[0] = '\0';
  print_not_found(file, dir);
}

// Looks only in the library of the latest zyk__loadSharedObject call, so a library's entries must
// be fetched before the next one is tried.
void* zyk__getEntry(const char* name) {
  if (!loader.iget || loader.shared_object == nullptr) return nullptr;
  // Clears any earlier error, so that the text printed below belongs to this lookup.
  dlerror();
  void* address = dlsym(loader.shared_object, name);
  if (address == nullptr) {
    const char* error = dlerror();
    std::printf("zyk__getEntry:          %s not found.\n", name);
    std::printf(" Error condition %s\n", error ? error : "");
  }
  return address;
}

}  // extern "C"
