// The Software page: the program and the shared objects it runs with, the
// versions of the system, the library and its run-time components, the
// compiler tools on the path, and the environment variables the library
// reads.
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "exec/host/host.hpp"
#include "exec/host/loader.hpp"
#include "gpu/nvml.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int kSoftwarePage = 10;
constexpr int kLibraryVersion = 12;
constexpr size_t kValueLen = 131;  // characters of a variable's value shown

const char* system_lookup(const char* name) { return std::getenv(name); }
EnvLookup g_lookup = system_lookup;

// The version record of Intel oneMKL's MKL_Get_Version.
struct MklVersion {
  int major, minor, update;
  const char* status;
  const char* build;
  const char* processor;
  const char* platform;
};

void row(FILE* f, const char* heading, const std::string& value) {
  std::fprintf(f, "<tr>\n   <th class=left>%s</th>\n   <td class=left>%s</td>\n</tr>\n", heading, value.c_str());
}

// A tool's location and, under the same heading, its version.
void tool_rows(FILE* f, const char* heading, const std::string& path, const std::string& version) {
  if (path.empty()) return;
  if (version.empty()) {
    row(f, heading, html_escape(path));
    return;
  }
  std::fprintf(f,
               "<tr>\n   <th class=left rowspan=2>%s</th>\n   <td class=left>%s</td>\n</tr>\n"
               "<tr>\n   <td class=left>%s</td>\n</tr>\n",
               heading, html_escape(path).c_str(), html_escape(version).c_str());
}

// A CUDA version 1000 major + 10 minor + patch. The minor is taken from the
// last three digits, so that a minor of 10 or more is not lost.
std::string cuda_version(int v) { return printf_text("%d.%d.%d", v / 1000, v % 1000 / 10, v % 10); }

// cuBLAS counts 1000 major + 10 minor up to 10000, then 10000 major + 100
// minor + patch.
std::string cublas_version(int v) {
  if (v <= 10000) return printf_text("%d.%d", v / 1000, v % 1000 / 10);
  return printf_text("%d.%d.%d", v / 10000, v % 10000 / 100, v % 100);
}

std::string field(const char* text, size_t size) { return html_escape(std::string(text, strnlen(text, size))); }

void system_row(FILE* f) {
  struct utsname u {};
  if (uname(&u) != 0)
    unit_printf(kUnitStdout, "%d=uname(&myuname=%llu)\n", 1, ull(reinterpret_cast<uintptr_t>(&u)));
  row(f, "Operating System<br>Version<br>Release<br>Glibc Version",
      field(u.sysname, sizeof u.sysname) + "<br>" + field(u.version, sizeof u.version) + "<br>" +
          field(u.release, sizeof u.release) + "<br>" + html_escape(gnu_get_libc_version()));
}

void library_row(FILE* f) {
  int64_t date[3] = {};
  zyk__mdate_(date);
  int32_t runtime = 0;
  char glibc[16] = {};
  zyk__rtver_(&runtime, glibc);
  row(f, "ZYK",
      printf_text("Zenith Yield Kernel ZYK(R) version %d built on %2lld/%2lld/%4lld for 64-bit Linux using GLIBC %s",
                  kLibraryVersion, ll(date[0]), ll(date[1]), ll(date[2]), glibc));
}

// Only a BLAS library that has the version query says what it is.
void blas_row(FILE* f) {
  using GetVersion = void (*)(MklVersion*);
  const auto get = reinterpret_cast<GetVersion>(dlsym(RTLD_DEFAULT, "MKL_Get_Version"));
  if (get == nullptr) return;
  MklVersion v{};
  get(&v);
  row(f, "MKL",
      printf_text("Major:%d, Minor:%d, Update:%d, Status:%s, Built:%s", v.major, v.minor, v.update,
                  html_escape(v.status ? v.status : "").c_str(), html_escape(v.build ? v.build : "").c_str()));
}

void gpu_rows(FILE* f) {
  if (ipar(P::MAXGPU) <= 0) return;
  int32_t built = 0;
  char glibc[16] = {};
  zyk__rtver_(&built, glibc);
  row(f, "CUDA Driver", cuda_version(cudaGlobal[1]));
  row(f, "ZYK Runtime Version", cuda_version(built));
  row(f, "CUDA Runtime", cuda_version(cudaGlobal[2]));
  row(f, "CUBLAS Version", cublas_version(cudaGlobal[3]));
  if (zykdat_[dat::GPU_LIBS] == 0) return;
  const NvmlGlobal& n = nvmlGlobal;
  row(f, "NVML Driver Version", field(n.driverVersion, sizeof n.driverVersion));
  row(f, "NVML Version", field(n.NVMLversion, sizeof n.NVMLversion));
  if (!zykrpt_.nvidiaSmiPath.empty()) row(f, "nvidia-smi", html_escape(zykrpt_.nvidiaSmiPath));
  if (n.processName[0] != '\0') row(f, "NVML Process Name", field(n.processName, sizeof n.processName));
}

void software_table(FILE* f) {
  std::fputs("<table class=border>\n<caption>Software</caption>\n<tr>\n   <th class=center>Software</th>\n"
             "   <th class=center>Version</th>\n</tr>\n",
             f);
  system_row(f);
  library_row(f);
  blas_row(f);
  gpu_rows(f);
  const Zykrpt& r = zykrpt_;
  tool_rows(f, "ifx", r.ifxPath, r.ifxVersion);
  tool_rows(f, "icx", r.icxPath, r.icxVersion);
  std::fputs("</table>\n", f);
}

void env_row(FILE* f, const char* name, const std::string& value) {
  std::fprintf(f, "<tr>\n   <th class=left>%s</th>\n   <td class=left>%s</td>\n</tr>\n", name,
               html_escape(value).c_str());
}

// Only the variables the library reads: never the access code, never the
// rest of the environment.
void environment_table(FILE* f) {
  std::fputs("<table class=border>\n<caption>Environment Variables</caption>\n<tr>\n"
             "   <th class=center>Variable</th>\n   <th class=center>Value</th>\n</tr>\n",
             f);
  env_row(f, "ZYKHTML", zykrpt_.htmlDir);
  env_row(f, "ZYKMAN", zykrpt_.manualDir);
  zyk__htmlEnv("ZYKDISK", f);
  zyk__htmlEnv("ZYKPAGE", f);
  const int64_t nq = ipar(P::NUMIOQ), ns = ipar(P::NUMSTP), nv = ipar(P::NUMVOL);
  if (nq * ns * nv > 1)
    for (int64_t q = 0; q < nq; ++q)
      for (int64_t s = 0; s < ns; ++s)
        for (int64_t v = 0; v < nv; ++v)
          zyk__htmlEnv(printf_text("ZYKDISK%1d%1d%1d", int(q % 10), int(s % 10), int(v % 10)).c_str(), f);
  for (const char* name : {"ZYKNVML", "ZYKCUBLAS", "ZYKNUMA", "ZYKTIMEOUT", "ZYKGPUEND"}) zyk__htmlEnv(name, f);
  std::fputs("</table>\n", f);
}

}  // namespace

void set_env_lookup(EnvLookup lookup) { g_lookup = lookup != nullptr ? lookup : system_lookup; }

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlEnv(const char* name, FILE* file) {
  const char* value = g_lookup(name);
  if (value == nullptr || value[0] == '\0') return;
  env_row(file, name, std::string(value, strnlen(value, kValueLen)));
}

void zyk__htmlsoftware_() {
  PageScope scope(kSoftwarePage);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fprintf(f, "\n<div id=\"software\">\n<h3>Program or File Name=%s</h3>\n",
               html_escape(application_name()).c_str());
  zyk__getFilesUsed(1, f);
  software_table(f);
  environment_table(f);
  std::fputs("</div>\n", f);
}

}  // extern "C"
