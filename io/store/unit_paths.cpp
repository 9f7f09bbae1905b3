// The paths of the operating-system files of the units: the unit's name in
// the directory that a directory variable names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/text/text.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

// Longest directory value a path can take: the value buffer less its end.
constexpr int64_t kValueBuffer = kPathBuffer - 130;

// A directory value too long for the buffer is refused, never cut: the cut
// value would name another directory, and the path another file.
void value_too_long(const std::string& var, const std::string& name) {
  std::printf("zyk__sfname: The value of %s is longer than %lld characters.\n", var.c_str(),
              ll(kValueBuffer - 2));
  std::printf("             No path is made for the file %s.\n", name.c_str());
}

// A directory value ends at its first blank or unprintable character.
std::string cut_value(const char* v) {
  size_t n = 0;
  while (v[n] != '\0' && static_cast<unsigned char>(v[n]) > ' ' &&
         static_cast<unsigned char>(v[n]) < 127)
    ++n;
  return std::string(v, n);
}

}  // namespace

std::string directory_variable(int64_t q, int64_t k, int64_t v) {
  if (q == -2) return "ZYKPAGE";
  if (q < 0) return "ZYKDISK";
  return "ZYKDISK" + std::to_string(q % 10) + std::to_string(k % 10) + std::to_string(v % 10);
}

// The directory of a variable: its value; the working directory when it is
// set but empty; when it is unset, a directory called like the variable in
// the working directory (the value read already gives its absolute path
// when it exists).
std::string directory_path(const std::string& name, int64_t q, int64_t k, int64_t v) {
  const std::string var = directory_variable(q, k, v);
  const int64_t namelen = int64_t(var.size()), size = kValueBuffer;
  char value[kValueBuffer];
  int64_t vallen = 0;
  zyk__getenv_(var.c_str(), &namelen, value, &vallen, &size);
  if (vallen >= size - 1) {
    value_too_long(var, name);
    return "";
  }
  if (vallen > 0) {
    const std::string dir = cut_value(value);
    return dir.empty() ? name : dir + "/" + name;
  }
  if (std::getenv(var.c_str()) != nullptr) return name;
  return var + "/" + name;
}

std::string unit_path(const std::string& name, int64_t q, int64_t k, int64_t v, int64_t iotype) {
  // A raw-device file is a region of a device: its name names the region.
  if (iotype == 1 && q != -2) return name;
  return directory_path(name, q, k, v);
}

}  // namespace zyk::io

extern "C" void zyk__sfname(const char* name, char* path, int64_t q, int64_t k, int64_t v) {
  const std::string p = zyk::io::unit_path(name, q, k, v, zyk::ipar(zyk::P::IOTYPE));
  // A path that does not fit is refused (left empty), never cut.
  if (p.size() >= size_t(zyk::io::kPathBuffer)) {
    std::printf("zyk__sfname: The path of the file %s is longer than %d characters.\n", name,
                zyk::io::kPathBuffer - 1);
    path[0] = '\0';
    return;
  }
  strcpy_s(path, zyk::io::kPathBuffer, p.c_str());
}
