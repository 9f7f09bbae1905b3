// START and END banners of the user operations.
//
//   (empty record)
//    START OF ZYK MATRIX FACTORING
//   ...
//    END   OF ZYK MATRIX FACTORING.
//    TIME(SEC): CPU   =       1.250,        WALL=       2.000
//       User CPU time->        1.00      (bit 4096 of the family's level)
//       Sys. CPU time->        0.25
#pragma once

#include <cstdint>
#include <string_view>

#include "exec/calls/call_timer.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdef.hpp"

namespace zyk::report {

// The bit of a print level that adds the user/system CPU split to the END
// banners and progress lines of its family.
inline constexpr int64_t kCpuSplitBit = 4096;

// True when bit 4096 is set in print level LEVEL (a parameter number; 0 none).
bool cpu_split(int level);

struct Banner {
  int start, end;               // operation numbers of the START and END banners
  std::string_view start_text;
  std::string_view end_text;
  int level, other_level;       // levels whose bit 4096 adds the CPU split (0 none)
};

inline constexpr Banner kBanners[] = {
    {1, 2, " START OF ZYK MATRIX INITIALIZATION", " END   OF ZYK MATRIX INITIALIZATION.", P::IPRI, 0},
    {3, 4, " START OF ZYK MATRIX ASSEMBLY", " END   OF ZYK MATRIX ASSEMBLY.", P::IPRA, 0},
    {5, 6, " START OF ZYK MATRIX FACTORING", " END   OF ZYK MATRIX FACTORING.", P::IPRF, 0},
    {7, 8, " START OF ZYK VECTOR SOLUTION", " END   OF ZYK VECTOR SOLUTION.", P::IPRS, 0},
    {9, 10, " START OF ZYK MATRIX-VECTORS MULTIPLY", " END   OF ZYK MATRIX-VECTORS MULTIPLY.",
     P::IPRMV, 0},
    {11, 12, " START OF ZYK VECTORS-VECTORS MULTIPLY", " END   OF ZYK VECTORS-VECTORS MULTIPLY.",
     P::IPRVV, 0},
    {32, 33, " START OF VECTORS-DIAGONAL-VECTORS MULTIPLY",
     " END   OF VECTORS-DIAGONAL-VECTORS MULTIPLY.", P::IPRDV, 0},
    {42, 43, " START OF MATRIX ASSEMBLY - FACTORING", " END   OF MATRIX ASSEMBLY - FACTORING.",
     P::IPRF, P::IPRA},
    {45, 46, " START OF VECTOR ASSEMBLY", " END   OF VECTOR ASSEMBLY.", P::IPRA, 0},
    {49, 50, " START OF SUBMATRIX-VECTORS MULTIPLY", " END   OF SUBMATRIX-VECTORS MULTIPLY.",
     P::IPRMV, 0},
    {53, 54, " START OF VECTORS-MATRIX MULTIPLY", " END   OF VECTORS-MATRIX MULTIPLY.", P::IPRMV, 0},
};

// The START banner: one write of an empty record and the text.
void write_start_banner(RecordWriter& out, const Banner& b);

// The END banner from the reading T: the text and the times (CPU = words 4 + 5,
// WALL = word 6); with SPLIT a second write of the user and system CPU lines.
void write_end_banner(RecordWriter& out, const Banner& b, const Tsub& t, bool split);

// The rows of the START and END operations numbered ENTRY.
consteval const Banner& starting(int entry) { return table_row(kBanners, &Banner::start, entry); }
consteval const Banner& ending(int entry) { return table_row(kBanners, &Banner::end, entry); }

// The operations: the START banner of row B as operation B.start, the END
// banner as operation B.end.
int64_t start_banner(const Banner& b);
int64_t end_banner(const Banner& b);

}  // namespace zyk::report
