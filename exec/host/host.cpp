// System configuration: processor counts, memory, clock ticks and thread
// stack size, and the memory and stack defaults derived from them.
#include "exec/host/host.hpp"

#include <pthread.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/host/cpuinfo.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/proc_file.hpp"
#include "zykdef.hpp"

#if ZYK_OPENBLAS
// OpenBLAS describes its build ("OpenBLAS 0.3.21 DYNAMIC_ARCH ...") and the
// kernel set it chose for this processor.
extern "C" char* openblas_get_config();
extern "C" char* openblas_get_corename();
#endif

namespace zyk {

// Without ZYK_OPENBLAS, or when the configuration text is null, the record comes back with found
// false, and print_report then shows the processor's own model name instead.
BlasRecord blas_record() {
  BlasRecord r;
#if ZYK_OPENBLAS
  const char* config = openblas_get_config();
  const char* core = openblas_get_corename();
  if (config == nullptr) return r;
  r.found = true;
  r.status = config;
  // The result of sscanf is not tested: text of another form leaves the unmatched numbers at their
  // initial 0, while "OpenBLAS 0.3.21 DYNAMIC_ARCH" gives 0, 3 and 21.
  std::sscanf(config, "OpenBLAS %d.%d.%d", &r.major, &r.minor, &r.patch);
  // Both fields take the same core name. A null name becomes an empty string, which print_report
  // tests for before it uses the processor text.
  r.build = r.processor = core ? core : "";
#endif
  return r;
}

// Skips everything before the first digit, a minus sign included, so a result of -1 can only mean
// that the file did not open. A file without digits gives 0, and strtoll clamps a number too large
// for its type to the largest value.
int64_t read_number_file(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::printf("zyk__getval: %lld = fopen_s(%p, %s,r)\n", -1LL, static_cast<void*>(f), path);
    std::printf("zyk__getval: Could not open %s.\n", path);
    return -1;
  }
  // One byte less than the buffer is read, so n is at most 23 and the terminator written at
  // text[n] stays inside the array.
  char text[24] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const char* p = text;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  return std::strtoll(p, nullptr, 10);
}

namespace {

// The result of one survey, which zyk__getcon_ passes on to either set_defaults or print_report.
// The three shared-memory limits stay 0 unless MDHOW is 2, and ok turns false only when the stack
// size query fails.
struct Config {
  int64_t configured = 0, online = 0;
  int64_t memory = 0;  // bytes
  size_t stack = 0;    // default thread stack size
  int64_t shmmni = 0, shmmax = 0, shmall = 0;
  bool ok = true;
};

// When the two sources disagree, the smaller count wins and both are printed: 16 against 12
// reports the two values and returns 12.
int64_t pick_count(const char* what, const char* sysconf_label, const char* nprocs_label, int64_t a,
                   int64_t b) {
  if (a == b) return a;
  const int64_t use = std::min(a, b);
  std::printf(" zyk__getcon: Different %sprocessor count returned.\n", what);
  std::printf("%s=%lld\n", sysconf_label, (long long)a);
  std::printf("%s=%lld\n", nprocs_label, (long long)b);
  std::printf("Using..............................=%lld\n", (long long)use);
  return use;
}

// A freshly initialised attribute object carries the stack size that new threads get by default,
// so no thread has to be started to learn it. SIZE is of use only when the result is true.
bool default_stack_size(size_t* size) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    std::printf("zyk__getcon: %lld = pthread_attr_init(%llu)\n", (long long)rc,
                (unsigned long long)reinterpret_cast<uintptr_t>(&attr));
    raise_error(err::SYSTEM, {1});
    return false;
  }
  rc = pthread_attr_getstacksize(&attr, size);
  if (rc != 0) {
    std::printf("zyk__getcon: %lld = pthread_attr_getstacksize(%llu, %llu)\n", (long long)rc,
                (unsigned long long)reinterpret_cast<uintptr_t>(&attr),
                (unsigned long long)reinterpret_cast<uintptr_t>(size));
    // The object was initialised by now and must be released before the error is raised; the
    // failure branch above has nothing to release.
    pthread_attr_destroy(&attr);
    raise_error(err::SYSTEM, {1});
    return false;
  }
  rc = pthread_attr_destroy(&attr);
  // The size has already been fetched, so a failed destroy is only printed and the survey still
  // succeeds.
  if (rc != 0)
    std::printf("zyk__getcon: %lld = pthread_attr_destroy(%llu)\n", (long long)rc,
                (unsigned long long)reinterpret_cast<uintptr_t>(&attr));
  return true;
}

// Besides filling the record, this stores the clock tick rate in the shared table zykdr8_, so both
// modes of zyk__getcon_ refresh it.
Config read_config() {
  Config c;
  c.configured = pick_count("", "sysconf(_SC_NPROCESSORS_CONF).....", "get_nprocs_conf()..................",
                            sysconf(_SC_NPROCESSORS_CONF), get_nprocs_conf());
  c.online = pick_count("online ", "sysconf(_SC_NPROCESSORS_ONLN)......",
                        "get_nprocs().......................", sysconf(_SC_NPROCESSORS_ONLN), get_nprocs());
  zyk__pinfo(1);
  c.memory = zyk__minfo();
  // Covers both failures of zyk__minfo, an unopened file and a missing MemTotal line, with
  // physical pages times page size: 4194304 pages of 4096 bytes make 17179869184 bytes.
  if (c.memory <= 0) c.memory = int64_t(sysconf(_SC_PHYS_PAGES)) * ipar(P::IPGSIZ);
  zykdr8_[dr8::CLK_TCK] = double(sysconf(_SC_CLK_TCK));
  c.ok = default_stack_size(&c.stack);
  // Other settings of MDHOW never open these files, so a system without them prints no complaint.
  if (ipar(P::MDHOW) == 2) {
    c.shmmni = read_number_file(host_paths.shmmni);
    c.shmmax = read_number_file(host_paths.shmmax);
    c.shmall = read_number_file(host_paths.shmall);
  }
  return c;
}

// Words of a System V shared-memory pool that the page limit allows; -1
// when the limit could not be read (no cut then).
int64_t shared_words(const Config& c) { return c.shmall > 0 ? c.shmall * 4096 / 8 : -1; }

// The order matters: MAXMD is derived from MDHW, then cut to the shared-memory limit, then rounded
// to the alignment.
void set_defaults(const Config& c) {
  ipar(P::NCPUHW) = c.online;
  // Bytes become 8-byte words, and half of them go to MAXMD: 17179869184 bytes give 2147483648
  // words and a MAXMD of 1073741824.
  ipar(P::MDHW) = c.memory / 8;
  ipar(P::MAXMD) = ipar(P::MDHW) / 2;
  if (ipar(P::MDHOW) == 2) {
    if (c.shmmax > 0) ipar(P::IPFN1) = c.shmmax / 8;
    const int64_t words = shared_words(c);
    // A negative count means no known limit and leaves MAXMD alone. With shmall at 1048576 pages
    // the limit is 536870912 words, so a MAXMD of 1073741824 is cut to that.
    if (words >= 0 && words < ipar(P::MAXMD)) {
      std::printf(" MAXMD based on MEMPCT of memory.(words)=%lld\n", (long long)ipar(P::MAXMD));
      ipar(P::MAXMD) = words;
      std::printf(" Reduced by Max. Shared. Mem. to.(words)=%lld\n", (long long)ipar(P::MAXMD));
    }
  }
  // A MALIGN of 0 or less counts as 1, which keeps the division below from dividing by zero and
  // makes the rounding a no-op.
  const int64_t align = std::max<int64_t>(1, ipar(P::MALIGN));
  // Rounds up to a multiple of align: with 512, a value of 1000 becomes 1511 / 512 * 512 = 1024.
  ipar(P::MAXMD) = (ipar(P::MAXMD) + align - 1) / align * align;
  // The system's default can only raise LSTACK; a larger value already there is kept.
  ipar(P::LSTACK) = std::max<int64_t>(ipar(P::LSTACK), int64_t(c.stack));
}

// More than a printer: it can also fill IPFN1 and lower MAXMD, so the report mode of zyk__getcon_
// may change settings.
void print_shared_memory(const Config& c) {
  std::printf(" Maximum shared segments................=%lld\n", (long long)c.shmmni);
  std::printf(" Maximum segment size...........(Mbytes)=%lld\n", (long long)(c.shmmax / 1048576));
  // Only an IPFN1 that is still 0 is filled here, whereas set_defaults overwrites it whenever the
  // segment limit is known.
  if (ipar(P::IPFN1) == 0 && c.shmmax > 0) ipar(P::IPFN1) = c.shmmax / 8;
  // The limit counts pages of 4 Kbytes, so 1048576 pages print as 4096 Mbytes.
  std::printf(" Maximum total shared memory....(Mbytes)=%llu\n", (unsigned long long)(c.shmall * 4 / 1024));
  const int64_t words = shared_words(c);
  if (words >= 0 && words < ipar(P::MAXMD)) {
    std::printf("\n    Shared memory size less than MAXMD.\n");
    ipar(P::MAXMD) = words;
    std::printf("    MAXMD reduced to.........(R*8 words)=%lld\n\n", (long long)ipar(P::MAXMD));
  }
}

void print_report(const Config& c) {
  std::printf("\n ABOUT THIS SYSTEM\n");
  std::printf(" Number of processors configured........=%lld\n", (long long)c.configured);
  std::printf(" Number of processors online............=%lld\n", (long long)c.online);
  zyk__pinfo(0);
  std::printf(" Page size.......................(bytes)=%lld\n", (long long)ipar(P::IPGSIZ));
  std::printf(" Memory Total...................(Mbytes)=%lld\n", (long long)(c.memory / 1048576));
  if (ipar(P::MDHOW) == 2) print_shared_memory(c);
  std::printf(" Current stack size..............(bytes)=%lu\n", (unsigned long)c.stack);
  // The cast keeps the comparison signed, since the stack size is unsigned and LSTACK is not.
  if (int64_t(c.stack) < ipar(P::LSTACK))
    std::printf("    Will be increased by ZYK to..(bytes)=%lld\n", (long long)ipar(P::LSTACK));
  const BlasRecord blas = blas_record();
  std::printf(" Processor Model........................=%s\n",
              blas.found && !blas.processor.empty() ? blas.processor.c_str() : zykcpu.model_name);
  if ((ipar(P::IPRDBG) & 0x400) && blas.found) {
    std::printf(" MKL Version............................=%d.%d.%d\n", blas.major, blas.minor, blas.patch);
    std::printf(" MKL Status.............................=%s built %s\n", blas.status.c_str(),
                blas.build.c_str());
  }
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The survey is repeated at every call. If it fails, neither branch runs, so no defaults are set
// and no block is printed.
void zyk__getcon_(const int64_t* mode) {
  const Config c = read_config();
  if (!c.ok) return;
  if (*mode != 0)
    set_defaults(c);
  else
    print_report(c);
}

// The file gives the total in Kbytes and the result is in bytes: a value of "16384000 kB" is read
// up to the blank and returned as 16777216000. The line limit keeps the loop finite, and -1 tells
// read_config to count pages instead.
int64_t zyk__minfo() {
  ProcFile f(host_paths.meminfo);
  if (!f) {
    std::printf("zyk__minfo: fp=%llu = fopen(%s,r)\n", 0ULL, host_paths.meminfo);
    std::printf("zyk__minfo: Could not open %s.\n", host_paths.meminfo);
    return -1;
  }
  char *key, *value;
  for (int lines = 0; lines < 10000 && f.next(); ++lines)
    if (split_proc_line(f.line(), &key, &value) && std::strncmp(key, "MemTotal", 8) == 0)
      return std::strtoll(value, nullptr, 10) * 1024;
  return -1;
}

}  // extern "C"
