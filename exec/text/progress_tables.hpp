// Progress tables: the heading of an operation and one line per step.
//
//   (empty record)
//    Z Y K     M A T R I X     F A C T O R I N G
//    <----FUNCTION--->   <-EQUATIONS->     <-CPU  TIME(SEC)->     <-WALL TIME(SEC)->
//                        FIRST    LAST     DELTA        TOTAL     DELTA        TOTAL
//    MATRIX ASSEMBLY         1     500      1.25        12.50      2.00        20.25
//
// A line is the 18-character label, I8 first, I8 last, then F10.2 and F13.2
// for the CPU delta and total and again for the wall delta and total (F10.0
// and F13.0 on the factoring line), so FIRST and LAST end in columns 26 and
// 34, the deltas in 44 and 67, the totals in 57 and 80.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "exec/calls/call_timer.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdef.hpp"

namespace zyk::report {

inline constexpr std::string_view kEquations = "<-EQUATIONS->";
inline constexpr std::string_view kVectors = "<--VECTORS-->";
inline constexpr std::string_view kTerms = "<---TERMS--->";
inline constexpr std::string_view kColumns = "<--COLUMNS-->";

struct Heading {
  int entry;
  std::string_view title;
  std::string_view middle;      // label of the table header; empty: no header
  std::string_view transposed;  // title when LUTRAN is not 0; empty: the same title
};

inline constexpr Heading kHeadings[] = {
    {13, " Z Y K     M A T R I X     I N I T I A L I Z A T I O N", {}, {}},
    {15, " Z Y K     M A T R I X     A S S E M B L Y", kEquations, {}},
    {17, " Z Y K     M A T R I X     F A C T O R I N G", kEquations, {}},
    {19, " Z Y K     V E C T O R     S O L U T I O N", kVectors,
     " Z Y K     V E C T O R     S O L U T I O N     W I T H     [A]T"},
    {23, " Z Y K     M A T R I X   -   V E C T O R S     M U L T I P L Y", {}, {}},
    {25, " Z Y K     V E C T O R S   -   V E C T O R S     M U L T I P L Y", {}, {}},
    {34, " Z Y K     V E C T O R S   -   D I A G.   -   V E C T O R S     M U L T I P L Y", kTerms,
     {}},
    {38, " Z Y K     E X T R A C T     S U B M A T R I X", kEquations, {}},
    {44, " Z Y K     M A T R I X     A S S E M B L Y   -   F A C T O R I N G", kEquations, {}},
    {47, " Z Y K     V E C T O R     A S S E M B L Y", kVectors, {}},
    {51, " Z Y K     S U B M A T R I X   -   V E C T O R S     M U L T I P L Y", kVectors, {}},
    {55, " Z Y K     V E C T O R S   -   M A T R I X     M U L T I P L Y", kTerms, {}},
};

struct ProgressLine {
  int entry;
  std::string_view label;  // 18 characters
  int level;               // print level whose bit 4096 adds the CPU split
  bool factoring;          // whole seconds, and its own notice of a failed write
};

inline constexpr ProgressLine kProgressLines[] = {
    {16, " MATRIX ASSEMBLY  ", P::IPRA, false},  {18, " MATRIX FACTORING ", P::IPRF, true},
    {20, " FORWARD REDUCTION", P::IPRS, false},  {21, " DIAGONAL  SCALING", P::IPRS, false},
    {22, " BACK-SUBSTITUTION", P::IPRS, false},  {24, " M*V   MULTIPLY   ", P::IPRMV, false},
    {26, " V*V   MULTIPLY   ", P::IPRVV, false}, {35, " V*D*V MULTIPLY   ", P::IPRDV, false},
    {39, " EXTRACT SUBMATRIX", P::IPRF, false},  {48, " VECTOR ASSEMBLY  ", P::IPRA, false},
    {52, " S*V MULTIPLY     ", P::IPRMV, false}, {56, " V*M MULTIPLY     ", P::IPRMV, false},
};

// The two records of a table header with MIDDLE (13 characters) over the
// range columns.
std::array<std::string, 2> table_header(std::string_view middle);

// A heading: an empty record, the title (the transposed title when
// TRANSPOSED and the row has one) and the table header when the row has one,
// in one write.
void write_heading(RecordWriter& out, const Heading& h, bool transposed);

// A progress line of the range FIRST..LAST from the reading T; with SPLIT
// (and, on the factoring line, only after its line was written) the user and
// system CPU records and an empty record.
void write_progress_line(RecordWriter& out, const ProgressLine& row, int64_t first, int64_t last,
                         const Tsub& t, bool split);

// The rows of operation ENTRY.
consteval const Heading& heading(int entry) {
  return table_row(kHeadings, &Heading::entry, entry);
}
consteval const ProgressLine& progress_line(int entry) {
  return table_row(kProgressLines, &ProgressLine::entry, entry);
}

// The operations.
int64_t heading_report(const Heading& h);
int64_t progress_report(const ProgressLine& row, const int64_t* first, const int64_t* last);

}  // namespace zyk::report
