// The program's two directories: the data directory of the library's files
// (ZYKDISK, with the usable free space in words) and the dashboard's page
// directory (ZYKHTML, else the working directory), with the optional start
// of a browser on its help page. External commands run by argument vector,
// never through a shell: a directory name with blanks, quotes or $(...)
// reaches them as one argument.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/gridranger.hpp"
#include "dashboard/dashboard.hpp"
#include "exec/text/text.hpp"
#include "io/store/fsinfo.hpp"
#include "zykdefc.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDirBuffer = 132;          // the data directory, as the file store takes it
constexpr int kResultBuffer = 132;           // first line of findmnt
constexpr double kWordsPerGb = 134217728.0;  // 2^27 eight-byte words
constexpr const char kDefaultDisk[] = "/usr/tmp/ZYKDISK";
// A directory answer this long may have been cut by the reader (an answer
// line holds at most 79 characters).
constexpr size_t kAnswerLimit = 79;

// Kept for the rest of the process: the environment holds the text itself.
char putenvBuffer[kDirBuffer + 8];

int64_t parameter(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}
double real_parameter(const char* name) {
  double v = 0;
  zykrgt_(name, &v, std::strlen(name));
  return v;
}

// The data directory cannot be used: a batch run stops, an interactive one
// goes on in memory.
void unusable(double* size, int64_t batch, int64_t* stop) {
  if (batch != 0) {
    *stop = 1;
    std::printf(" Batch job is terinating\n");
  } else {
    std::printf(" Disks will not be used\n");
  }
  *size = 0;
}

// The real path of DIR; empty when it cannot be resolved.
std::string resolved(const std::string& dir) {
  char* p = ::realpath(dir.c_str(), nullptr);
  if (p == nullptr) return "";
  std::string r(p);
  std::free(p);
  return r;
}

// An existing default directory is taken only when it is a real directory
// (not a link) owned by this user: another user could have planted it.
bool safe_existing_default(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0) return true;  // missing: it will be created
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// True when PROGRAM is an executable file in a directory of PATH.
bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t from = 0;
  for (;;) {
    const size_t to = dirs.find(':', from);
    std::string d = dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (d.empty()) d.assign(1, '.');
    const std::string f = d + "/" + program;
    std::error_code ec;
    if (::access(f.c_str(), X_OK) == 0 && !fs::is_directory(f, ec)) return true;
    if (to == std::string::npos) return false;
    from = to + 1;
  }
}

// The type of file system that holds DIR, "unknown" when findmnt gives none.
std::string filesystem_type(const std::string& dir) {
  char result[kResultBuffer] = "";
  const char* argv[] = {"findmnt", "--output=FSTYPE", "-nfT", dir.c_str(), nullptr};
  const int status = zyk__cmdExe(argv, 0, nullptr, result, kResultBuffer);
  std::string type = status == 0 ? std::string(result) : std::string();
  while (!type.empty() && (type.back() == ' ' || type.back() == '\n')) type.pop_back();
  return type.empty() ? "unknown" : type;
}

// Opens PAGE in the user's browser and reports how that went.
void launch_browser(const std::string& page) {
  const std::string command = "xdg-open " + page;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::printf(" DASHBOARD: No display; open %s in a browser.\n", page.c_str());
    return;
  }
  int status = 0;
  bool exited = true;
  int code = 3;  // a launcher that is not there: the required tool is missing
  if (on_path("xdg-open")) {
    char ignored[kResultBuffer] = "";
    const char* argv[] = {"xdg-open", page.c_str(), nullptr};
    status = zyk__cmdExe(argv, 0, nullptr, ignored, kResultBuffer);
    exited = WIFEXITED(status);
    code = exited ? WEXITSTATUS(status) : -1;
  }
  if (exited && code == 0) {
    std::printf(" DASHBOARD: Browser launched successfully\n");
    return;
  }
  std::printf(" DASHBOARD: %s\n", command.c_str());
  static const char* const kCodeLines[] = {
      "            Error in command line syntax", "            File does not exist",
      "            Required tool could not be found", "            Action failed."};
  if (exited && code >= 1 && code <= 4) std::printf("%s\n", kCodeLines[code - 1]);
}

}  // namespace

std::string gridranger::html_directory() {
  std::printf("\n Dashboard: Setting the directory for WEB pages.\n");
  std::string dir;
  if (const char* v = std::getenv("ZYKHTML")) dir = v;
  if (dir.empty()) {
    std::printf("    Environment variable ZYKHTML is not defined.\n");
    std::printf("    Defaulting to the current working directory.\n");
    std::error_code ec;
    dir = fs::current_path(ec).string();
  } else {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      fs::create_directories(dir, ec);
      if (ec)
        std::printf("    Directory %s could not be created: %s\n    The dashboard will not be written.\n",
                    dir.c_str(), ec.message().c_str());
    }
  }
  zyk__htmldir_(dir.c_str());
  std::printf("    WEB pages will be written to directory %s\n", dir.c_str());
  return dir;
}

extern "C" {

void grdisk(double* size, const int64_t* batch, int64_t* stop) {
  *stop = 0;
  const int64_t namelen = 7, bufsize = kDirBuffer;
  char dir[kDirBuffer] = "";
  int64_t len = 0;
  zyk__getenv_("ZYKDISK", &namelen, dir, &len, &bufsize);
  if (len == 0) {
    std::printf("\n ZYK needs to know where you want to store the data.\n");
    std::printf(" The directory path is defined by the environment variable ZYKDISK,\n");
    std::printf(" which has not been defined.\n");
    std::printf(" You can define it here or use the default value.\n");
    int64_t room = kDirBuffer;
    zyk__ask_cd("Enter the directory for ZYKDISK", kDefaultDisk, dir, &room);
    std::printf("\n");
    const bool is_default = std::strcmp(dir, kDefaultDisk) == 0;
    if (std::strlen(dir) >= kAnswerLimit || (is_default && !safe_existing_default(dir))) {
      std::printf(" Directory %s could not be created\n", dir);
      unusable(size, *batch, stop);
      return;
    }
    std::snprintf(putenvBuffer, sizeof putenvBuffer, "ZYKDISK=%s", dir);
    zyk__putenv_(putenvBuffer, int64_t(std::strlen(putenvBuffer)));
  } else {
    std::printf(" ZYKDISK is defined as %s\n", dir);
    // The file store refuses a value that fills its buffer; so does this.
    if (len >= bufsize - 1) {
      std::printf(" Cannot access directory %s\n", dir);
      unusable(size, *batch, stop);
      return;
    }
    zyk__nullterm_(dir, &len);
    const std::string real = resolved(dir);
    if (real.empty()) {
      std::printf(" Cannot access directory %s\n", dir);
      unusable(size, *batch, stop);
      return;
    }
  }
  const int64_t print = 1;
  int64_t result = 0;
  zyk__mkdir(&print, &result, dir, int64_t(std::strlen(dir)));
  if (result < 0) {
    std::printf(" Directory %s could not be created\n", dir);
    unusable(size, *batch, stop);
    return;
  }
  const int64_t quiet = 0;
  zyk__fsinfo_(&quiet);
  const double freedu = real_parameter("FREEDU"), freeds = real_parameter("FREEDS");
  std::printf("\n   FREEDU...(Gbytes)=%.3f\n", freedu);
  std::printf("   FREEDS...(Gbytes)=%.3f\n", freeds);
  double g = freedu;
  const int64_t striping = parameter("NUMIOQ") * 100 + parameter("NUMSTP") * 10 + parameter("NUMVOL");
  if (striping > 111 && freeds > freedu) {
    std::printf("   Striped files will be used:\n");
    g = freeds;
  }
  *size = g * kWordsPerGb;
  std::printf("\n   Size..(R*8 Words)=%.0f\n\n", *size);
}

void zykweb_() {
  const std::string dir = gridranger::html_directory();
  std::printf("    This directory was mounted with the %s filesystem.\n", filesystem_type(dir).c_str());
  if (zyk__ask("Dashboard: Do you want to open your browser to view them", 1) == 0) {
    std::printf("\n Dashboard: You entered (open browser=n)\n");
    std::printf(" If your browser is already open, you should type Cntl-R to refresh it.\n");
    return;
  }
  std::printf(" Dashboard: You entered (open browser=y)\n");
  const std::string page = dir + "/Help.html";
  zyk__htmlini_();
  launch_browser(page);
}

}  // extern "C"
