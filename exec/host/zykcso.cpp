// The loader's part of zyk__zykcso_ (run/startup.hpp), the first library
// routine a calling program runs: it registers the user routines, reads the
// run-time environment, lists the executable mappings, checks the GPU
// software and loads the NUMA and GPU management libraries into their entry
// tables.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/text/html.hpp"
#include "exec/host/cpuinfo.hpp"
#include "exec/host/host.hpp"
#include "exec/host/loader_state.hpp"
#include "exec/host/numa.hpp"
#include "exec/host/proc_file.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "zykdef.hpp"

// The run-timeout handler and ZYKTIMEOUT belong to the signal handling.
extern "C" void zyk__sig_register_();

using namespace zyk;

namespace {

// Start-up runs through loader_start. It stores the caller's routine addresses, settles whether a
// GPU is usable, reads the path variables, and then looks for libnuma before NVML. GPU_USABLE
// gates the GPU steps and can still be cleared by find_nvml, so the summary written back to the
// caller's flag word is formed last. In listing mode (bit 16 of the flag word) the same checks run
// and print, but no NUMA or NVML entry is loaded, no routine address is stored and the flag word
// stays as it was.
constexpr int kUserRoutines = 15;

// Copies the value of the variable NAME into BUF (kPathLen); a value that
// does not fit is not used, so that a cut path never names another place.
void read_variable(const char* name, char* buf) {
  // Emptied first, so that each early return leaves an empty string, which read_gpuend takes as
  // not set.
  buf[0] = '\0';
  const char* value = std::getenv(name);
  if (value == nullptr) return;
  // The terminator needs a byte too: kPathLen - 1 characters is the longest value taken.
  if (std::strlen(value) >= size_t(kPathLen)) {
    std::printf(" %s is longer than %d characters: not used\n", name, kPathLen - 1);
    return;
  }
  std::snprintf(buf, kPathLen, "%s", value);
}

void read_gpuend() {
  char value[kPathLen];
  read_variable("ZYKGPUEND", value);
  // Reads decimal digits up to the first other character, so "12abc" stores 12; an unset variable
  // or one without digits stores 0.
  zykdat_[dat::GPUEND] = value[0] != '\0' ? int64_t(std::strtoull(value, nullptr, 10)) : 0;
}

// Runs only once libnuma has been found and outside listing mode. Each symbol name must stay
// paired with the table member of its own signature, because calls go through that member.
void load_numa_entries() {
  NumaTable& t = NUMA;
  load_entry("numa_available", t.numa_available);
  load_entry("numa_max_node", t.numa_max_node);
  load_entry("numa_num_configured_nodes", t.numa_num_configured_nodes);
  load_entry("numa_allocate_cpumask", t.numa_allocate_cpumask);
  load_entry("numa_bitmask_free", t.numa_bitmask_free);
  load_entry("numa_run_on_node", t.numa_run_on_node);
  load_entry("numa_node_of_cpu", t.numa_node_of_cpu);
  load_entry("numa_node_to_cpus", t.numa_node_to_cpus);
  load_entry("numa_node_size64", t.numa_node_size64);
  load_entry("mbind", t.mbind);
  load_entry("move_pages", t.move_pages);
  load_entry("numa_distance", t.numa_distance);
}

void print_listing_header(const char* title) {
  std::printf("%s\n", title);
  std::printf("              Address   Contents\n");
  std::printf(" ====================   ====================\n");
}

void find_numa(bool listing) {
  std::printf("\n Checking for dynamically loaded shared object libraries:\n");
  // Cleared before the search, so that the early return below leaves the library marked as absent
  // and loader_start leaves 4 out of its result.
  zykdat_[dat::NUMA_LIB] = 0;
  zyk__checkSharedObject("libnuma.so.1", loader.numa_path, chr_at(chr::NUMA_PATH));
  if (!loader.ifind) {
    std::printf("NUMA technology will not be used.\n");
    std::printf("If you are running on a large non-uniform access machine,\n");
    std::printf("and want explicit memory placement,\n");
    std::printf("you will need this file in your PATH.\n");
    return;
  }
  zykdat_[dat::NUMA_LIB] = 1;
  if (listing)
    print_listing_header(" Shared object libraries:");
  else
    load_numa_entries();
}

// A missing NVML library turns GPU use off for the whole run: both GPU flags are cleared here,
// which also keeps loader_start from adding 2 to its result.
void find_nvml(bool listing) {
  if (listing) std::printf("\n");
  zyk__checkSharedObject("libnvidia-ml.so.1", loader.nvml_path, chr_at(chr::NVML_PATH));
  if (!loader.ifind) {
    std::printf("Could not find the NVML library\n");
    zyk__gpuError();
    zykdat_[dat::GPU_USABLE] = 0;
    zykdat_[dat::GPU_LIBS] = 0;
    return;
  }
  if (listing) {
    print_listing_header(" NVML Entry Point Object Library Addresses:");
  } else {
    // kNvmlNames and NVML run in parallel: entry i of one must name the function held in entry i
    // of the other.
    for (int i = 0; i < nvml::kCount; ++i) load_entry(kNvmlNames[i], NVML[i]);
  }
  if (listing) std::printf("\n");
  std::fflush(stdout);
  if (zykdat_[dat::GPU_USABLE]) fill_cublas();
}

// The executable mappings of the process: the program and its libraries.
std::vector<std::string> executable_files() {
  std::vector<std::string> files;
  ProcFile maps(host_paths.maps);
  if (!maps) return files;
  while (maps.next()) {
    // Only the first 255 characters of a line are kept, so a very long path is listed cut.
    std::string line(maps.line(), std::min<size_t>(maps.length(), 255));
    const size_t slash = line.find('/');
    // A line counts when it has the permissions r-xp and a slash; the path runs from the first
    // slash to the end. Mappings without a file, such as [vdso], have no slash and drop out. A
    // file with two such mappings is listed twice.
    if (line.find(" r-xp") != std::string::npos && slash != std::string::npos)
      files.push_back(line.substr(slash));
  }
  return files;
}

}  // namespace

namespace zyk {

// Keeps what follows the last slash or backslash: "/opt/run/prog" gives "prog" with length 4. A
// longer name is cut to the ANAME_LEN characters of its field.
void set_program_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const size_t n = std::min<size_t>(std::strlen(base), chr::ANAME_LEN);
  char* aname = chr_at(chr::ANAME);
  std::memcpy(aname, base, n);
  // A name that fills the field has no terminator, so readers must go by the stored length, as the
  // print below does.
  if (n < size_t(chr::ANAME_LEN)) aname[n] = '\0';
  zykdat_[dat::ANAME_LEN] = int64_t(n);
  std::printf("\n Defaulting program name to %.*s\n", int(n), aname);
}

}  // namespace zyk

extern "C" {

void zyk__getProgramName() {
  // readlink writes no terminator; the extra byte leaves room for one even when the result fills
  // kPathLen.
  char path[kPathLen + 1] = {};
  // A result of 0 sets no errno, so an old value would otherwise be reported as the cause.
  errno = 0;
  const ssize_t rc = readlink(host_paths.exe, path, kPathLen);
  if (rc <= 0) {
    const int err = errno;
    std::fprintf(stderr, "zykcso: %d=readlink(%s, %s, %d)\n", int(rc), host_paths.exe, path, kPathLen);
    if (err > 0) std::fprintf(stderr, "System Error Condition = %d, %s\n", err, std::strerror(err));
    return;
  }
  path[rc] = '\0';
  set_program_name(path);
}

// Mode 0 prints plain text and never touches FILE, which may then be null. Other modes write an
// HTML table to FILE, and only mode 1 closes it; after the others the caller can add rows and must
// end the table.
void zyk__getFilesUsed(int64_t mode, FILE* file) {
  const std::vector<std::string> files = executable_files();
  const char* loaded[] = {chr_at(chr::NUMA_PATH), chr_at(chr::NVML_PATH)};
  const bool any_loaded = loaded[0][0] != '\0' || loaded[1][0] != '\0';
  if (mode == 0) {
    std::printf("\n Files Used:\n");
    for (const auto& f : files) std::printf("   %s\n", f.c_str());
    if (any_loaded) std::printf(" Dynamically Loaded Shared Objects:\n");
    for (const char* p : loaded)
      if (p[0] != '\0') std::printf("   %.*s\n", kPathLen, p);
    return;
  }
  std::fprintf(file, "<table class=border>\n<caption>Files Used</caption>\n<tr>\n<th>File</th>\n</tr>\n");
  auto row = [file](const char* text) {
    // A path may hold any character: escaped, so that it makes no markup.
    std::fprintf(file, "<tr>\n   <td class=left>%s</td>\n</tr>\n",
                 html_escape(std::string_view(text, strnlen(text, kPathLen))).c_str());
  };
  for (const auto& f : files) row(f.c_str());
  if (any_loaded) std::fprintf(file, "<tr>\n   <th>Dynamically Loaded Shared Objects</th>\n</tr>");
  for (const char* p : loaded)
    if (p[0] != '\0') row(p);
  if (mode == 1) std::fprintf(file, "</table>\n");
}

}  // extern "C"

// LIBFLG is read for bit 16 and, outside listing mode, overwritten with the result. TABLE must
// hold kUserRoutines addresses or be null, in which case the stored entries stay as they are.
void zyk::loader_start(int64_t* libflg, const int64_t* table) {
  const bool listing = (*libflg & 16) != 0;
  if (!listing && table != nullptr) std::copy(table, table + kUserRoutines, zykdat_ + dat::USER_ENTRY);
  zyk__sig_register_();
#if ZYK_HAVE_CUDA
  gpu_entries.checkGPUSW();
#else
  std::printf("\n Not linked with GPU software\n");
#endif
  if (zykdat_[dat::GPU_USABLE]) read_gpuend();
  zyk__getcwd(loader.cwd_path, kPathLen);
  read_variable("ZYKNUMA", loader.numa_path);
  if (zykdat_[dat::GPU_USABLE]) read_variable("ZYKNVML", loader.nvml_path);
  zyk__getFilesUsed(0, nullptr);
  loader.iget = listing ? 0 : 1;
  // A name that is already set is kept; the executable's own name is only the default.
  if (zykdat_[dat::ANAME_LEN] == 0) zyk__getProgramName();
  if (zykdat_[dat::GPU_USABLE]) check_gpu_software();
  find_numa(listing);
  find_nvml(listing);
  if (listing) std::printf("\n");
  if (ipar(P::IWATCH) > 0) {
    const int64_t software_page = 10, at_once = 1;
    dashboard_hooks.htmlupdate(&software_page, &at_once);
  }
  // 1 is always present, 2 means a usable GPU and 4 means libnuma was found: both give 7, libnuma
  // alone gives 5. This must follow find_nvml, which may clear GPU_USABLE.
  if (!listing) *libflg = 1 + (zykdat_[dat::GPU_USABLE] ? 2 : 0) + (zykdat_[dat::NUMA_LIB] ? 4 : 0);
  std::printf("\n");
  std::fflush(stdout);
}
