// Operating-system and text services.
#pragma once

#include <cstdint>
#include <string_view>

extern "C" {
// Puts a NUL after the leading run of characters above the blank (codes > 32)
// within the first LEN characters of TEXT. The NUL is never written past the
// field: a field whose LEN characters are all above the blank is left as it is.
char* zyk__nullterm_(char* text, const int64_t* len);

// System page size in bytes.
int64_t zyk__getpagesize_();

// Raise the soft resident-set and locked-memory limits to the hard limits.
void zyk__setrlimit_rss_inf_();
void zyk__setrlimit_memlock_inf_();

// Operation code of the dense kernels to its BLAS letter: 0 and 8 'N', 1 and
// 9 'T', 2 and 10 'C', 3 and 19 'R'; FLAG non-zero also stores a NUL after
// the letter. Any other code ends the run with error 63.
void zyk__ctrans_(const int64_t* itrans, char* letter, const int64_t* flag);
}

namespace zyk {
// Writes TEXT into the fixed field P of WIDTH characters, blank-padded and
// cut at WIDTH: never a character past the field.
void put_field(char* p, std::string_view text, int width);
}  // namespace zyk
