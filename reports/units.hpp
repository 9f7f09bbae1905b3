// Print units: the numbered output and input channels of the reports.
// Unit 5 is standard input, 6 standard output and 0 standard error; other
// units (1..99) are attached to files by the program or the library.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zyk {

inline constexpr int64_t kMaxUnit = 99;

// The stream of unit LU, or nullptr when the unit is not open.
FILE* unit_stream(int64_t lu);
bool unit_is_open(int64_t lu);

// Attaches an open stream to unit LU (1..99 except 0, 5, 6); nullptr detaches.
void unit_attach(int64_t lu, FILE* stream);

// Opens the file PATH for writing (or reading when READ is set) as unit LU;
// false when it cannot be opened. Closes the file a unit had.
bool unit_open(int64_t lu, const char* path, bool read = false);
void unit_close(int64_t lu);

// Writes to unit LU like printf; returns 0, or 1 when the unit is not open or
// the write failed.
int unit_printf(int64_t lu, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Flushes unit LU; returns 0 or 1 when the flush failed.
int unit_flush(int64_t lu);

}  // namespace zyk
