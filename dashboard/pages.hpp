// What the page writers of the run's own pages share: the application name,
// links into the manual, and the host name source that tests replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zyk {

// The registered application name (empty when none is registered), cut at
// its field and at its first NUL.
std::string_view application_name();

// <a href="MANUAL/DIR/PAGE.html" target="_blank">TEXT</a> with the manual
// location escaped; TEXT is written as given.
std::string manual_link(std::string_view dir, std::string_view page, std::string_view text);

// The host name source of the Main page: fills NAME (SIZE bytes) and returns
// 0, or -1 on failure, as gethostname does. nullptr restores gethostname.
using HostNameSource = int (*)(char* name, size_t size);
void set_host_name_source(HostNameSource source);

// A printf-style FORMAT of ARGS as a string (at most 255 characters).
template <class... A>
std::string printf_text(const char* format, A... args) {
  char t[256];
  std::snprintf(t, sizeof t, format, args...);
  return t;
}

// The file-type labels of the Disks and Files pages: type 0 "UNK.", 1-8 the
// matrix, vector and submatrix files, 9 the pool's page file, 10 the zero
// device; any other type "UNK.".
const char* file_type_label(int64_t type);

// The file-system table the Disks page reads (nullptr: /etc/fstab); tests
// give their own.
void set_fstab_path(const char* path);

// How the Software page reads an environment variable: its value, or
// nullptr when it is not set (nullptr: getenv). Tests replace it.
using EnvLookup = const char* (*)(const char* name);
void set_env_lookup(EnvLookup lookup);

}  // namespace zyk
