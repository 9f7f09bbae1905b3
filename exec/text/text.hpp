// Operating-system and text services: the wrappers every routine uses instead
// of calling the system or handling text directly. Arguments are passed by
// reference unless the declaration takes them by value (a length by value is
// the hidden length of a text argument of the calling languages).
//
// Fatal paths: a variable name longer than 32 characters ends the process
// with status -1; failing resource-limit calls end the run with error 3; an
// illegal BLAS code ends it with error 63. Other failures print their line and
// return a status or the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

extern "C" {

// ---------------------------------------------------------------- environment

// VALUE (SIZE characters) := the value of variable NAME (NAMELEN characters,
// at most 32; trailing blanks ignored), cut to SIZE - 1 characters and
// terminated; VALLEN := the length stored, 0 when the variable is not set.
// An unset variable whose name is a plain file name gives the absolute path
// of a file or directory of that name in the working directory, except the
// variables that choose what code is loaded (ZYKNUMA, ZYKNVML, ZYKCUBLAS).
void zyk__getenv_(const char* name, const int64_t* namelen, char* value, int64_t* vallen,
                  const int64_t* size);

// Prints " NAME.....=value" (name and dots in 39 characters, value at most 131)
// or " NAME.....=UNDEDINED"; 0 when set, 1 when not.
int64_t zyk__prtenv_(const char* name, const int64_t* namelen);

// Adds TEXT (LEN characters, NAME=value, at most 131) to the environment. The
// text is kept for the rest of the process, one per variable: a variable that
// an earlier call set keeps that value.
void zyk__putenv_(const char* text, int64_t len);

// Sets or replaces the variable NAME (terminated texts).
void zyk__setenv_(const char* name, const char* value);

// SHOW=MKLENV: the four threading variables of the BLAS libraries.
void zyk__mklenv_();

// ------------------------------------------------- files, limits, process facts

// Creates the directories of PATH (LEN characters, at most 131) with mode 0775:
// every prefix ending at a "/" after the first one, then the whole path.
// RESULT := -1 on failure, unchanged on success; PRINT non-zero reports each.
void zyk__mkdir(const int64_t* print, int64_t* result, const char* path, int64_t len);

// LIMITS := (soft, hard) limit of the resident set / of locked memory.
void zyk__getrlimit_rss_(int64_t* limits);
void zyk__getrlimit_memlock_(int64_t* limits);
// Raise the soft resident-set and locked-memory limits to the hard limits.
void zyk__setrlimit_rss_inf_();
void zyk__setrlimit_memlock_inf_();

// System page size in bytes.
int64_t zyk__getpagesize_();
int64_t zyk__getpid_();
int64_t zyk__getppid_();
int64_t zyk__gethostid_();

// The system's text for error number ERR (valid until the calling thread's
// next call).
const char* zyk__strerror(int err);

// Flushes standard output; 0.
int64_t zyk__cflush_();

// -------------------------------------------------------------- text helpers

// Stores a NUL at P; P.
char* zyk__tonull(char* p);

// Copies at most N characters of SRC, never more than SIZE, like strncpy
// (stops after SRC's NUL, pads with NULs); DST.
char* strncpy_s(char* dst, size_t size, const char* src, size_t n);

// Copies SRC with its NUL, a longer text cut to SIZE - 1 characters and
// terminated; DST.
char* strcpy_s(char* dst, size_t size, const char* src);

// Upper-cases a..z in the first LEN characters of TEXT.
void zyk__ucasci_(char* text, int64_t len);

// Lower-cases A..Z of the terminated TEXT; its length.
int64_t zyk__lcAsci(char* text);

// Puts a NUL after the leading run of characters above the blank (codes > 32)
// within the first LEN characters of TEXT. The NUL is never written past the
// field: a field whose LEN characters are all above the blank is left as it is.
char* zyk__nullterm_(char* text, const int64_t* len);

// The same cut; the length of the run.
int64_t zyk__strlen_(char* text, int64_t len);

// DST := the leading run of characters above the blank of SRC (SRCLEN
// characters), terminated within DSTLEN characters; OUTLEN := its length.
void zyk__f2cname_(const char* src, const int64_t* srclen, char* dst, const int64_t* dstlen,
                   int64_t* outlen);

// Reduces every run of blanks of TEXT to one blank, stopping at the NUL, a
// line end or after LEN - 1 characters, and terminates it; the NUL's position.
int64_t zyk__spaceDel(char* text, const int64_t* len);

// Position (from 0) of the first PART in TEXT, -1 when there is none.
int64_t zyk__substr(const char* text, const char* part);

// VALUES(i) := i for i = 0 .. N - 1.
void zyk__vSetIndex(double* values, const int64_t* n);

// "%p=(%llu)" of ADDRESS in the next of 8 rotating texts (parent thread only).
const char* PADR(const void* address);

// Month of the first three characters, "Jan" 0 .. "Dec" 11; otherwise prints
// "Could not find month %s" and returns -1.
int64_t chr2mon(const char* text);

// Reads one line of at most LEN - 1 characters into BUFFER; the last character
// stored (line end, end of file, or the last one read when the buffer filled)
// becomes the NUL. The characters before the NUL, 0 when LEN - 1 were read.
int64_t mygetline(FILE* file, char* buffer, int64_t len);

// Reads one "key: value" line of a /proc file. KEY needs 15 characters, VALUE
// 80. KEYLEN + VALLEN; 0 for an empty line, -1 at the end of the file.
int64_t getlin(FILE* file, char* key, char* value, int64_t* keylen, int64_t* vallen);

// The first whole number of the file PATH (of its first 23 characters); -1
// when it cannot be opened.
int64_t getval(const char* path);

// ---------------------------------------------------------- terminal prompts

// Yes/no question; DEFAULT (0 no, 1 yes) for an empty or other answer.
int64_t zyk__ask(const char* question, int64_t dflt);
// A whole number; DEFAULT for an empty line, a non-number or the end of input.
int64_t zyk__ask_id(const char* prompt, int64_t dflt);
// A whole number in LOW..HIGH, asked again until it is.
int64_t zyk__ask_idc(const char* prompt, int64_t dflt, int64_t low, int64_t high);
// A word into ANSWER (SIZE characters; SIZE := its length), or DEFAULT.
void zyk__ask_cd(const char* prompt, const char* dflt, char* answer, int64_t* size);
// Reads one line into the blank-filled BUFFER of LEN characters; LEN := its
// length; STATUS 0, 2 at the end of input, 1 on an error.
void zyk__cread_(char* buffer, int64_t* len, int64_t* status);

// ------------------------------------------------------- BLAS code letters

// CH := the BLAS letter of the library's code; TERM non-zero adds a NUL.
// Illegal codes end the run with error 63.
void zyk__ctrans_(const int64_t* itrans, char* ch, const int64_t* term);
void zyk__cside_(const int64_t* iside, char* ch, const int64_t* term);
void zyk__cuplo_(const int64_t* iuplo, char* ch, const int64_t* term);
void zyk__cdiag_(const int64_t* idiag, char* ch, const int64_t* term);

// TEXT (room for 33 characters) := the code and its name, "19(CN_SCRATCH)";
// LEN := its length, at most 32. An illegal transpose code ends the run with
// error 63; the others give "Illegal value of ..." as their text.
void zyk__ptrans_(const int64_t* itrans, char* text, int64_t* len);
void zyk__pside_(const int64_t* iside, char* text, int64_t* len);
void zyk__puplo_(const int64_t* iuplo, char* text, int64_t* len);
void zyk__pdiag_(const int64_t* idiag, char* text, int64_t* len);

// ----------------------------------------------------------- numeric helpers

// VALUE := the next multiple of M (M > 0); INCREMENT := what was added.
// LABEL is the caller's and not used.
void zyk__roundup_(int64_t* value, int64_t* increment, const int64_t* m, const char* label);

// The largest power of two dividing A; 0 for A = 0.
int64_t zyk__power2(int64_t a);

// Prints the alignment of a (GPU buffer) address against MINIMUM.
void zyk__printalign_(const uint64_t* value, const int64_t* minimum, const char* name);

// FOUND := 1 when the M x N matrix X (column stride LDX elements; KIND 1 real,
// otherwise complex) holds a NaN, else 0; prints what it finds.
void zyk__nanchk_(const double* x, const int64_t* ldx, const int64_t* m, const int64_t* n,
                  const int64_t* kind, int64_t* found);
}

namespace zyk {

// Writes TEXT into the fixed field P of WIDTH characters, blank-padded and
// cut at WIDTH: never a character past the field.
void put_field(char* p, std::string_view text, int width);

// "System Error Condition = %d, %s" with the system text of ERR on standard
// error, when ERR is positive.
void print_system_error(int err);

}  // namespace zyk
