// Environment variables, directory creation, resource limits and process
// facts.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"

namespace {

// Wraps the system calls for environment variables, directories, resource limits and process
// facts, turning counted names into terminated strings first. Overlong variable names and failed
// limit calls go to routines that end the run, while other failures print a line or set a result
// for the caller. Texts handed to putenv live in a map that is shared by later calls and is not
// destroyed, because the environment keeps pointing into them. The limit setters read the current
// limits first and then raise the soft one to the hard one.
constexpr int64_t kMaxEnvName = 32;
constexpr int64_t kMaxEnvText = 131;  // PUTENV texts and printed values
constexpr int64_t kMaxPath = 131;

// Variables that name where shared libraries are loaded from: a file planted
// in the working directory must never decide what code the library loads.
constexpr std::string_view kLibraryVariables[] = {"ZYKNUMA", "ZYKNVML", "ZYKCUBLAS"};

// NAME of N characters as a terminated text: cut at a NUL, trailing blanks
// dropped.
std::string env_name(const char* name, int64_t n) {
  // strnlen stops at LEN even without a NUL, and a negative length counts as 0.
  std::string s(name, strnlen(name, size_t(n > 0 ? n : 0)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void name_too_long(const char* routine, const char* what, const char* name, int64_t n, bool zu) {
  std::printf("%s: FATAL ERROR %s ENVIRONMENT VARIABLE.\n", routine, what);
  std::printf("             LENGTH EXCEEDS MAXIMUM ALLOWED.\n");
  // The name need not be terminated, so the precision bounds what is printed. Callers come here
  // with n above 32, so the conversion to size_t is sound.
  std::printf("             Environment variable...%.*s\n", int(strnlen(name, size_t(n))), name);
  if (zu)
    std::printf("             Length.................%zu\n", size_t(n));
  else
    std::printf("             Length.................%lld\n", static_cast<long long>(n));
  std::printf("             Maximum allowed........32\n");
  zyk::end_process();
}

// The working-directory fallback of an unset variable: the absolute path of
// a file or directory called like the variable, for plain names only.
bool fallback_path(const std::string& name, std::string& path) {
  // An empty name or one with a slash is refused, which limits the lookup to entries directly in
  // the working directory.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  for (auto v : kLibraryVariables)
    if (name == v) return false;
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return false;
  // realpath may write up to PATH_MAX bytes into a buffer supplied by the caller.
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) == nullptr) return false;
  path = resolved;
  return true;
}

// The PUTENV texts, one per variable, kept for the rest of the process: the
// environment points into them, so they are never freed, not even by the
// static destructors at the end.
std::map<std::string, std::unique_ptr<char[]>>& putenv_texts() {
  static auto* texts = new std::map<std::string, std::unique_ptr<char[]>>;
  return *texts;
}

void limit_failure(const char* first, const char* call, int resource, int status, const void* rl) {
  // Saved before the first printf, which may itself change errno.
  const int err = errno;
  std::printf("%s\n", first);
  std::printf("%lld = %s(%s, %p)\n", static_cast<long long>(status), call,
              resource == RLIMIT_RSS ? "RLIMIT_RSS" : "RLIMIT_MEMLOCK", rl);
  std::fflush(stdout);
  zyk::print_system_error(err);
  zyk::fatal_error(zyk::err::SYSTEM);
}

void get_limits(int resource, int64_t* limits, const char* first) {
  struct rlimit rl {};
  const int st = getrlimit(resource, &rl);
  zyk::set_system_status(st);
  if (st != 0) limit_failure(first, "getrlimit", resource, st, &rl);
  // On Linux an unlimited value has all 64 bits set and arrives here as -1.
  limits[0] = int64_t(rl.rlim_cur);
  limits[1] = int64_t(rl.rlim_max);
}

void raise_soft_limit(int resource, const char* read_first, const char* set_first) {
  int64_t limits[2];
  // A failed read ends the run inside get_limits, so limits is filled when the lines below use it.
  get_limits(resource, limits, read_first);
  struct rlimit rl {};
  rl.rlim_cur = rlim_t(limits[1]);
  // The hard limit is passed back unchanged; raising it would need extra privilege, while raising
  // the soft limit up to it does not.
  rl.rlim_max = rlim_t(limits[1]);
  const int st = setrlimit(resource, &rl);
  zyk::set_system_status(st);
  if (st != 0) limit_failure(set_first, "setrlimit", resource, st, &rl);
}

constexpr const char* kRssRead = "zyk__getrlimit_rss: Fatal error reading resident set size.";
constexpr const char* kMemlockRead = "zyk__getrlimit_memlock: Fatal error reading memory lock size.";

}  // namespace

extern "C" {

void zyk__getenv_(const char* name, const int64_t* namelen, char* value, int64_t* vallen,
                  const int64_t* size) {
  if (*namelen > kMaxEnvName) name_too_long("zyk__getenv", "GETTING", name, *namelen, true);
  *vallen = 0;
  // Without room for even the NUL, VALUE is not touched and VALLEN stays 0.
  if (*size <= 0) return;
  const std::string key = env_name(name, *namelen);
  std::string found;
  const char* v = key.empty() ? nullptr : std::getenv(key.c_str());
  // found is declared outside this statement because v points into its characters until the copy
  // below is done.
  if (v == nullptr && fallback_path(key, found)) v = found.c_str();
  if (v == nullptr) {
    value[0] = '\0';
    return;
  }
  // One place is kept for the NUL: SIZE 4 and the value abcdef store abc with VALLEN 3.
  const size_t n = strnlen(v, size_t(*size - 1));
  std::memcpy(value, v, n);
  value[n] = '\0';
  *vallen = int64_t(n);
}

int64_t zyk__prtenv_(const char* name, const int64_t* namelen) {
  if (*namelen > kMaxEnvName) name_too_long("zyk__prtenv", "PRINTING", name, *namelen, false);
  const std::string key = env_name(name, *namelen);
  std::string field = key;
  // A name of 7 characters gets 32 dots, so the equals signs line up.
  if (field.size() < 39) field.append(39 - field.size(), '.');
  const char* v = key.empty() ? nullptr : std::getenv(key.c_str());
  if (v == nullptr) {
    std::printf(" %s=UNDEDINED\n", field.c_str());
    return 1;
  }
  std::printf(" %s=%.*s\n", field.c_str(), int(kMaxEnvText), v);
  return 0;
}

void zyk__putenv_(const char* text, int64_t len) {
  if (len > kMaxEnvText) {
    std::printf("zyk__putenv: String length greater than %d characters.\n", int(kMaxEnvText));
    std::printf("             Environment vairable not set.\n");
    return;
  }
  const size_t n = strnlen(text, size_t(len > 0 ? len : 0));
  const std::string s(text, n);
  const size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) {  // putenv would remove or refuse it
    std::printf("zyk__putenv: %d = putenv(%s)\n", -1, s.c_str());
    return;
  }
  auto& texts = putenv_texts();
  const std::string key = s.substr(0, eq);
  // This test must come before putenv. A second text would enter the environment, emplace would
  // refuse its key, and kept would then free memory the environment still points into. The map
  // knows just the variables set here, so one inherited from the parent process is replaced by the
  // first call.
  if (texts.count(key) != 0) return;  // the first text of a variable stays
  auto kept = std::make_unique<char[]>(n + 1);
  std::memcpy(kept.get(), s.c_str(), n + 1);
  // putenv stores the pointer and not a copy, hence the heap buffer instead of s.
  const int st = putenv(kept.get());
  if (st != 0) {
    std::printf("zyk__putenv: %d = putenv(%s)\n", st, s.c_str());
    return;
  }
  // Moving the pointer hands over ownership but leaves the characters at the address putenv was
  // given.
  texts.emplace(key, std::move(kept));
}

void zyk__setenv_(const char* name, const char* value) {
  // The final 1 asks for an existing value to be overwritten; setenv copies both texts, so nothing
  // has to be kept here.
  const int st = setenv(name, value, 1);
  if (st != 0) std::printf("zyk__setenv: %d = setenv(%s,%s,1)\n", st, name, value);
}

void zyk__mklenv_() {
  for (const char* v : {"OMP_NUM_THREADS", "MKL_SERIAL", "KMP_ALL_THREADS", "MKL_DISABLE_FAST_MM"}) {
    const char* value = std::getenv(v);
    std::printf("%s%s\n", zyk::fmt::label(v, 24).c_str(), value ? value : "Undefined");
  }
}

void zyk__mkdir(const int64_t* print, int64_t* result, const char* path, int64_t len) {
  if (len > kMaxPath) {
    std::printf("zyk__mkdir: Path length greater than 131 characters.\n");
    std::printf("             Directory not created.\n");
    *result = -1;
    return;
  }
  const std::string p(path, strnlen(path, size_t(len > 0 ? len : 0)));
  const size_t first = p.find('/');
  // A path without a slash fails before mkdir is tried.
  if (first == std::string::npos) {
    *result = -1;
    return;
  }
  // Each prefix ending at a later "/", then the whole path.
  for (size_t at = p.find('/', first + 1);; at = p.find('/', at + 1)) {
    // At the last step at is npos, and substr then yields the whole path.
    const std::string prefix = p.substr(0, at);
    if (mkdir(prefix.c_str(), 0775) == 0) {
      if (*print) std::printf(" Directory %s was created.\n", prefix.c_str());
    } else {
      // Saved at once, because the stat below can overwrite errno.
      const int err = errno;
      struct stat st;
      // mkdir reports EEXIST for a plain file too, so stat decides whether the entry is a
      // directory the next level can be made in.
      if (err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (*print) std::printf(" Directory %s exists.\n", prefix.c_str());
      } else {
        if (*print) {
          std::printf("Could not create directory %s\n", prefix.c_str());
          std::fflush(stdout);
          // An existing entry that is no directory is reported as ENOTDIR, which names the real
          // obstacle better than "File exists".
          zyk::print_system_error(err == EEXIST ? ENOTDIR : err);
        }
        *result = -1;
        return;
      }
    }
    // The whole path has just been handled; RESULT is left as the caller set it.
    if (at == std::string::npos) return;
  }
}

void zyk__getrlimit_rss_(int64_t* limits) { get_limits(RLIMIT_RSS, limits, kRssRead); }

void zyk__getrlimit_memlock_(int64_t* limits) { get_limits(RLIMIT_MEMLOCK, limits, kMemlockRead); }

void zyk__setrlimit_rss_inf_() {
  raise_soft_limit(RLIMIT_RSS, kRssRead,
                   "zyk__setrlimit_rss_inf: Fatal error setting resident set size.");
}

void zyk__setrlimit_memlock_inf_() {
  raise_soft_limit(RLIMIT_MEMLOCK, kMemlockRead,
                   "zyk__setrlimit_memlock_inf:Fatal error setting memory lock size.");
}

int64_t zyk__getpagesize_() { return sysconf(_SC_PAGESIZE); }
int64_t zyk__getpid_() { return getpid(); }
int64_t zyk__getppid_() { return getppid(); }
int64_t zyk__gethostid_() { return gethostid(); }

const char* zyk__strerror(int err) {
  thread_local char text[256];
  // The buffer is per thread, so threads do not overwrite one another's text. The returned pointer
  // must be used, as it may refer to a fixed system string and leave the buffer unfilled.
  return strerror_r(err, text, sizeof text);  // the GNU form returns the text
}

int64_t zyk__cflush_() {
  // A failed flush is reported on standard error, since standard output is the stream in trouble;
  // the result is 0 either way.
  if (std::fflush(stdout) != 0) std::fprintf(stderr, "zyk__cflush: Error calling fflush(stdout)\n");
  return 0;
}

}  // extern "C"
