// Print units: the numbered output and input channels of the reports.
// Unit 5 is standard input, 6 standard output and 0 standard error; other
// units (1..99) are attached to files by the program or the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace zyk {

inline constexpr int64_t kMaxUnit = 99;
inline constexpr int64_t kUnitStderr = 0;
inline constexpr int64_t kUnitStdin = 5;
inline constexpr int64_t kUnitStdout = 6;

// The units the parameters name: reports (LUPR, default 6), error reports
// (LUERR) and debug traces (LUDBUG).
int64_t print_unit();
int64_t error_unit();
int64_t debug_unit();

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

// Writes TEXT to unit LU and hands it to the system at once, so that the
// result is the status of the device: 0, or a positive status (the system
// error number; EBADF when the unit is not open).
int unit_write(int64_t lu, std::string_view text);

// Flushes unit LU; 0 or a positive status as unit_write gives it.
int unit_flush_status(int64_t lu);

}  // namespace zyk
