// Host survey and system information: processor counts, memory and the
// memory and stack defaults derived from them, the machine, host name and
// working directory lines of the start-up report, software versions and the
// resource-usage block of the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
// System configuration: MODE non-zero sets the host-dependent defaults
// silently (NCPUHW, MDHW, MAXMD, IPFN1, LSTACK), MODE 0 prints the
// " ABOUT THIS SYSTEM" block.
void zyk__getcon_(const int64_t* mode);

// Machine lines of the start-up report (with the system description).
void zyk__uname_();
void zyk__gethostname_();

// Stores the working directory (at most SIZE characters with the NUL) in
// BUFFER and returns it; BUFFER is empty when it cannot be had.
char* zyk__getcwd(char* buffer, size_t size);
void zyk__prtcwd_();

// Resource usage of the process (end of the run, SHOW=USAGE).
void zyk__rusage_();

// The release date: day, month, year.
void zyk__mdate_(int64_t* date);

// The CUDA run-time version the library was built with (0 without GPU
// software) and the glibc version it was built with (TEXT of at least 16
// characters).
void zyk__rtver_(int32_t* version, char* text);
}

namespace zyk {

// What the BLAS library says about itself, when it can say anything.
struct BlasRecord {
  bool found = false;
  int major = 0, minor = 0, patch = 0;
  std::string status;     // configuration text
  std::string build;      // the processor kernel set it uses
  std::string processor;  // processor description
};
BlasRecord blas_record();

// Reads the first whole number in the file PATH; -1 when it cannot be opened.
int64_t read_number_file(const char* path);

}  // namespace zyk
