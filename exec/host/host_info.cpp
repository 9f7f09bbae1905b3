// Machine, host name and working-directory lines of the start-up report,
// software versions, and the resource-usage block of the end of a run.
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "exec/host/host.hpp"
#include "zykdef.hpp"

#ifndef ZYK_CUDART_BUILD_VERSION
// A value defined by the build takes precedence; otherwise zyk__rtver_ reports 0.
#define ZYK_CUDART_BUILD_VERSION 0
#endif

// Two levels are needed because # does not expand its argument. ZYK_STR expands the macro first,
// so one defined as 7 becomes "7" and not its own name.
#define ZYK_STR2(x) #x
#define ZYK_STR(x) ZYK_STR2(x)

using namespace zyk;

namespace {

constexpr int64_t kReleaseDay = 5, kReleaseMonth = 12, kReleaseYear = 2025;

void flush_stdout(const char* message) {
  if (std::fflush(stdout) != 0) std::printf("%s\n", message);
}

}  // namespace

extern "C" {

void zyk__uname_() {
  struct utsname u;
  // A zeroed structure turns every field into an empty string, so the lines below can still be
  // printed after a failure.
  if (uname(&u) != 0) std::memset(&u, 0, sizeof u);
  std::printf(" Run on a...............................=%s\n", u.machine);
  // The code is 1 for x86_64, 2 for ia64 and 0 for other machines, including the empty name left
  // by a failed uname.
  ipar(P::ITPCPU) = std::strcmp(u.machine, "x86_64") == 0 ? 1 : std::strcmp(u.machine, "ia64") == 0 ? 2 : 0;
  // Mode 0 selects the report, which places the system block between the machine line and the
  // operating system lines.
  const int64_t report = 0;
  zyk__getcon_(&report);
  std::printf(" Operating under........................=%s\n", u.sysname);
  std::printf(" Version number.........................=%s\n", u.version);
  std::printf(" Release number.........................=%s\n", u.release);
  flush_stdout("zyk__uname: Error calling fflush(stdout)");
}

void zyk__gethostname_() {
  // The array starts zeroed and gethostname is offered only 64 of its 65 bytes, so the name is
  // terminated even when it fills them all.
  char name[65] = {};
  if (gethostname(name, sizeof name - 1) == 0)
    std::printf(" Network node name......................=%s\n", name);
  else
    std::printf("zyk__gethostname: Error getting host name\n");
  flush_stdout("zyk__gethostname: Error calling fflush(stdout)");
}

// With a size of 0 there is no room even for the terminator, so the buffer is left untouched.
// Otherwise it holds a terminated string on return, and an empty one signals failure.
char* zyk__getcwd(char* buffer, size_t size) {
  if (size == 0) return buffer;
  if (getcwd(buffer, size) == nullptr) {
    std::printf("zyk__getcwd: Error getting current working directory\n");
    buffer[0] = '\0';
  }
  return buffer;
}

void zyk__prtcwd_() {
  char dir[4096];
  zyk__getcwd(dir, sizeof dir);
  // The empty string is the only sign of failure that zyk__getcwd leaves, so a failure prints its
  // message as well as the one here.
  if (dir[0] != '\0')
    std::printf("\n Current working directory..............=%s\n", dir);
  else
    std::printf("zyk__getwd: Error getting current working directory\n");
  flush_stdout("zyk__getwd: Error calling fflush(stdout)");
}

// The return code is recorded through set_system_status on success too, before it is tested.
void zyk__rusage_() {
  struct rusage u;
  const int rc = getrusage(RUSAGE_SELF, &u);
  set_system_status(rc);
  if (rc != 0) {
    std::printf("zyk__rusage: %lld = getrusage (%s, %p)\n", (long long)rc, "RUSAGE_SELF",
                static_cast<void*>(&u));
    return;
  }
  // Ratios to the largest pool of the run, in bytes.
  const double pool = double(zykdat_[dat::MAXMD_RUN]) * 8.0;
  // A run that recorded no pool gets ratios of 0 instead of a division by zero.
  auto ratio = [pool](double bytes) { return pool > 0 ? bytes / pool : 0.0; };
  const double page = double(ipar(P::IPGSIZ));
  std::printf("\n Usage statistics:\n");
  std::printf(" User mode time...................(Sec.)=%.3f\n",
              u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6);
  std::printf(" System mode time.................(Sec.)=%.3f\n",
              u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6);
  // Words of 8 bytes divided by 128 are Kbytes: 1048576 words print as 8192.
  std::printf(" Maximum ZYK memory.............(Kbytes)=%lld\n", (long long)(zykdat_[dat::MAXMD_RUN] / 128));
  std::printf(" Maximum Resident Set Size......(Kbytes)=%ld\n", u.ru_maxrss);
  // Linux gives the resident set in Kbytes, so it is scaled to bytes to match the pool.
  std::printf("    Ratio to ZYK Memory.................=%.2f\n", ratio(double(u.ru_maxrss) * 1024.0));
  std::printf(" Page Faults without I/O.........(Pages)=%ld\n", u.ru_minflt);
  // Faults are counted in pages; times the page size they become bytes comparable with the pool.
  std::printf("    Ratio to ZYK Memory.................=%.2f\n", ratio(double(u.ru_minflt) * page));
  std::printf(" Page Faults with I/O............(Pages)=%ld\n", u.ru_majflt);
  std::printf("    Ratio to ZYK Memory.................=%.2f\n", ratio(double(u.ru_majflt) * page));
  std::printf(" Number of times swapped................=%ld\n", u.ru_nswap);
  std::printf(" Number of file system reads............=%ld\n", u.ru_inblock);
  std::printf(" Number of file system writes...........=%ld\n", u.ru_oublock);
}

// The caller must provide room for three values.
void zyk__mdate_(int64_t* date) {
  date[0] = kReleaseDay;
  date[1] = kReleaseMonth;
  date[2] = kReleaseYear;
}

void zyk__rtver_(int32_t* version, char* text) {
  *version = ZYK_CUDART_BUILD_VERSION;
  // The adjacent literals join at compile time into major.minor. The limit of 16 matches the
  // smallest buffer a caller may pass, and snprintf terminates the text within it.
  std::snprintf(text, 16, "%s", ZYK_STR(__GLIBC__) "." ZYK_STR(__GLIBC_MINOR__));
}

}  // extern "C"
