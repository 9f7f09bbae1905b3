// Where the pages link for the manual when ZYKMAN is not set: the manual
// that `cmake --install` put under the documentation directory beside the
// library. The installed tree may have moved since it was built (an install
// with --prefix, a copied tree), so the library first looks for the manual
// relative to its own file, PREFIX/LIBDIR/libzyk.so (or PREFIX/BINDIR/prog
// for a program that carries a static copy of the library), and takes the
// place the build was configured to install to when it finds none there.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "dashboard/dashboard.hpp"

// Set by dashboard/CMakeLists.txt from the install directories.
#ifndef ZYK_MANUAL_INSTALLED
#define ZYK_MANUAL_INSTALLED "/usr/local/share/doc/ZYKlib/manual"
#endif
#ifndef ZYK_MANUAL_DOCDIR
#define ZYK_MANUAL_DOCDIR "share/doc/ZYKlib/manual"
#endif
#ifndef ZYK_INSTALL_LIBDIR
#define ZYK_INSTALL_LIBDIR "lib"
#endif
#ifndef ZYK_INSTALL_BINDIR
#define ZYK_INSTALL_BINDIR "bin"
#endif

namespace fs = std::filesystem;

namespace zyk {
namespace {

// The file this code was loaded from: the shared library, or the program
// itself when it was linked in.
fs::path own_file() {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&own_file), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return {};
  // The program's own entry in the loader's list has an empty name.
  const std::string name = map->l_name[0] != '\0' ? map->l_name : "/proc/self/exe";
  std::error_code ec;
  const fs::path real = fs::canonical(name, ec);
  return ec ? fs::path() : real;
}

// PREFIX when DIR is PREFIX/SUB.
bool strip_suffix(const fs::path& dir, const fs::path& sub, fs::path& prefix) {
  if (sub.is_absolute() || sub.empty()) return false;
  fs::path p = dir;
  std::vector<fs::path> parts(sub.begin(), sub.end());
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (p.filename() != *it) return false;
    p = p.parent_path();
  }
  prefix = p;
  return true;
}

fs::path manual_in(const fs::path& prefix) {
  const fs::path docdir(ZYK_MANUAL_DOCDIR);
  return docdir.is_absolute() ? docdir : prefix / docdir;
}

// A path as the path of a file: URL, every byte outside the unreserved
// characters and "/" written as %XX.
std::string file_url(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace

std::string default_manual_location() {
  const fs::path self = own_file();
  if (!self.empty()) {
    for (const char* sub : {ZYK_INSTALL_LIBDIR, ZYK_INSTALL_BINDIR}) {
      fs::path prefix;
      std::error_code ec;
      if (strip_suffix(self.parent_path(), sub, prefix) && fs::exists(manual_in(prefix) / "ZYK_Manual.html", ec))
        return file_url(manual_in(prefix).string());
    }
  }
  return file_url(ZYK_MANUAL_INSTALLED);
}

}  // namespace zyk
