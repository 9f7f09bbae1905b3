// The survey of the file store's directories: real path, free and total
// space and file system of each, the free unstriped and striped space, and
// the file-system table.
#include "io/store/fsinfo.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/text/text.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

constexpr int kDirPath = 256;
constexpr double kGb = 1073741824.0;

DirExaminer g_examiner = nullptr;

struct Dir {
  std::string var, path;
  double free = 0, total = 0;
  uint64_t id = 0;
  bool ok = false;
};

// The directory a variable names: its value; the working directory when it
// is set but empty; nothing when it is unset and no directory of its name
// is in the working directory.
bool variable_directory(const char* name, std::string& value) {
  const int64_t namelen = int64_t(std::strlen(name)), size = kDirPath + 1;
  char buf[kDirPath + 1];
  int64_t len = 0;
  zyk__getenv_(name, &namelen, buf, &len, &size);
  if (len > 0) {
    value.assign(buf, size_t(len));
    return true;
  }
  if (std::getenv(name) != nullptr) {
    value.assign(1, '.');
    return true;
  }
  return false;
}

Dir examine(const std::string& var) {
  Dir d;
  d.var = var;
  char path[kDirPath + 1] = {};
  const DirExaminer f = g_examiner != nullptr ? g_examiner : zyk__getDirInfo;
  d.ok = f(var.c_str(), path, &d.free, &d.total, &d.id) == 0;
  d.path = path;
  if (!d.ok) d.free = d.total = 0;
  return d;
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The column widths of the table: the ZYKPAGE line does not widen them.
struct Widths {
  int dir = 7, path = 4, free = 6, total = 7, id = 8;
};

Widths widths(const std::vector<Dir>& dirs, bool striped) {
  Widths w;
  for (const Dir& d : dirs) {
    if (d.var == "ZYKPAGE") continue;
    if (striped) w.dir = std::max(w.dir, int(d.var.size()));
    w.path = std::max(w.path, int(d.path.size()));
    w.free = std::max(w.free, int(fixed3(d.free).size()));
    w.total = std::max(w.total, int(fixed3(d.total).size()));
    w.id = std::max(w.id, int(std::to_string(d.id).size()));
  }
  return w;
}

void print_table(const std::vector<Dir>& dirs, bool striped, double g, int64_t n) {
  const Widths w = widths(dirs, striped);
  std::printf("\n ZYK File Systems:\n");
  const char* heads[2][6] = {{"ZYK DIR", "Mount Point", "FreeGb", "TotalGb", " % ", "Disk ID"},
                             {"-------", "-----------", "------", "-------", "---", "-------"}};
  for (auto& h : heads)
    std::printf(" %-*s  %-*s  %*s  %*s  %*s  %*s\n", w.dir, h[0], w.path, h[1], w.free, h[2],
                w.total, h[3], 3, h[4], w.id, h[5]);
  for (const Dir& d : dirs) {
    // A directory of no size (one that could not be examined) is 0 % free,
    // not the NaN of 0 / 0.
    const double percent = d.total > 0 ? 100.0 * d.free / d.total : 0.0;
    std::printf(" %-*s  %-*s  %*.3f  %*.3f  %*.0f  %*llu\n", w.dir, d.var.c_str(), w.path,
                d.path.c_str(), w.free, d.free, w.total, d.total, 3, percent, w.id, (unsigned long long)d.id);
  }
  std::printf(
      "\n Free unstriped space (FREEDU).....(Gbytes)=%.3f\n Stripe "
      "size.......................(Gbytes)=%.3f\n"
      " Numnber of stripes........................=%d\n Free   striped space "
      "(FREEDS).....(Gbytes)=%.3f\n\n",
      rpar(R::FREEDU), g, int(n), rpar(R::FREEDS));
}

}  // namespace

DirExaminer set_dir_examiner(DirExaminer f) {
  const DirExaminer old = g_examiner;
  g_examiner = f;
  return old;
}

DirExaminer dir_examiner() { return g_examiner != nullptr ? g_examiner : zyk__getDirInfo; }

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__getDirInfo(const char* name, char* path, double* free, double* total, uint64_t* id) {
  if (name != nullptr) {
    std::string value;
    if (!variable_directory(name, value)) {
      std::printf("Could not find the path for environment variable %s\n", name);
      return 1;
    }
    char real[PATH_MAX];
    if (realpath(value.c_str(), real) == nullptr) {
      const int err = errno;
      strcpy_s(path, kDirPath + 1, value.c_str());
      std::printf("Error calling rpath for %s\n", path);
      std::printf("System Error Condition = %d, %s\n", err, zyk__strerror(err));
      return 1;
    }
    strcpy_s(path, kDirPath + 1, real);
  }
  struct statvfs st {};
  const int rc = statvfs(path, &st);
  set_system_status(rc);
  if (rc != 0) {
    const int err = errno;
    std::printf("Error calling statvfs for %s\n", path);
    std::printf("System Error Condition = %d, %s\n", err, zyk__strerror(err));
    return 1;
  }
  const double block = double(st.f_frsize ? st.f_frsize : st.f_bsize);
  *free = double(st.f_bfree) * block / kGb;
  *total = double(st.f_blocks) * block / kGb;
  *id = st.f_fsid != 0 ? uint64_t(st.f_fsid) : uint64_t(block) * uint64_t(st.f_blocks);
  return 0;
}

void zyk__fsinfo_(const int64_t* option) {
  std::vector<Dir> dirs;
  bool failed = false;
  if (ipar(P::NOPAGE) >= 0) dirs.push_back(examine("ZYKPAGE"));
  dirs.push_back(examine("ZYKDISK"));
  rpar(R::FREEDU) = dirs.back().free;
  const int64_t q = ipar(P::NUMIOQ), s = ipar(P::NUMSTP), v = ipar(P::NUMVOL);
  const bool striped = q * 100 + s * 10 + v > 111;
  int64_t n = 0;
  double g = 0;
  if (striped) {
    // Directories on one file system share its free space.
    std::vector<std::pair<uint64_t, std::pair<double, int64_t>>> systems;
    for (int64_t iq = 0; iq < q; ++iq)
      for (int64_t is = 0; is < s; ++is)
        for (int64_t iv = 0; iv < v; ++iv) {
          dirs.push_back(examine(directory_variable(iq, is, iv)));
          ++n;
          const Dir& d = dirs.back();
          auto it = std::find_if(systems.begin(), systems.end(),
                                 [&](const auto& e) { return e.first == d.id; });
          if (it == systems.end())
            systems.push_back({d.id, {d.free, 1}});
          else
            ++it->second.second;
        }
    g = systems.empty() ? 0 : systems.front().second.first / double(systems.front().second.second);
    for (const auto& e : systems) g = std::min(g, e.second.first / double(e.second.second));
  }
  rpar(R::FREEDS) = double(n) * g;
  for (const Dir& d : dirs) failed = failed || !d.ok;
  // A directory that cannot be examined counts no space; the run goes on,
  // and a file opened there later fails with its own open error.
  if (failed) std::printf("\n Error getting file system information\n");
  if (*option != 0) print_table(dirs, striped, g, n);
}

}  // extern "C"
