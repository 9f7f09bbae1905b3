// Word-by-word dumps of the attribute lists (vector, submatrix and matrix
// file lists) on the error unit, and the largest problem of the run.
#include "files/list_dumps.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::report {
namespace {

// Each list dump pairs a constant table of word numbers and labels with the caller's list and
// writes a heading, then a labelled value for each table entry, to the error unit. Table order,
// not word order, sets the order of the output, and a word without an entry is left out. The lists
// are only read, and no value in them is checked or decoded. The problem size dump uses no table:
// it reads the run's shared maxima and writes them to the unit its caller names.
struct WordLabel {
  int word;
  std::string_view text;
  std::string_view first = {};  // a record of its own before the word's line
};

// Word 1 of a vector list is not shown.
constexpr WordLabel kVectorWords[] = {
    {lux::UNIT, "ZYK FILE NUMBER....................{X}="},
    {lux::NUMEQ, "NUMBER OF EQUATIONS............(NUMEQ)="},
    {lux::LENREC, "VECTOR RECORD LENGTH..........(LENREC)="},
    {lux::DTYPE, "DATA TYPE..........(1=REAL, 2=COMPLEX)="},
    {lux::NUMVEC, "NUMBER OF VECTORS.............(NUMVEC)="},
    {lux::STATUS, "STATUS.(-1=UNDEF.,0=RHS,1=RED.,2=SOL.)="},
    {lux::IQSV, "QUEUE,STRIPE,VOLUME.............(IQSV)="},
    {lux::SPACE, "ADDRESS SPACE..........(0=ZYK, 1=USER)="},
    {lux::IVSTEP, "STRIDE DOWN VECTOR............(IVSTEP)="},
};

// Words 5 and 10-24 of a submatrix list are not shown.
constexpr WordLabel kSubmatrixWords[] = {
    {lus::RUNIT, "REAL DATA FILE.....................[R]="},
    {lus::IUNIT, "INTEGER DATA FILE..................{I}="},
    {lus::LENR, "REAL FILE RECORD LENGTH.........(LENR)="},
    {lus::LENI, "INTEGER FILE RECORD LENGTH......(LENI)="},
    {lus::NUMREC, "NUMBER OF RECORDS.............(NUMREC)="},
    {lus::FORMAT, "RECORD FORMAT....(0=FIXED, 1=VARIABLE)="},
    {lus::VUNIT, "VECTOR DATA FILE...................[V]="},
    {lus::NUMV, "NUMBER OF VECTORS...............(NUMV)="},
    {lus::LENV, "VECTOR FILE RECORD LENGTH.......(LENV)="},
};

// Words 13 and 24 of a matrix list are not shown.
constexpr WordLabel kMatrixWords[] = {
    {lua::LUNIT, "LOWER TRIANGLE FILE ...............[L]="},
    {lua::DUNIT, "DIAGONAL FILE .....................[D]="},
    {lua::UUNIT, "UPPER TRIANGLE FILE ...............[U]="},
    {lua::TUNIT, "INTEGER FILE ......................(T)="},
    {lua::LENRLU, "MATRIX FILE RECORD LENGTH.....(LENRLU)="},
    {lua::NUMSEG, "NUMBER OF MATRIX SEGMENTS.....(NUMSEG)="},
    {lua::NEWSEG, "HIGHEST FACTORED SEGMENT......(NEWSEG)="},
    {lua::NUMEQ, "NUMBER OF EQUATIONS............(NUMEQ)="},
    {lua::LENDIA, "DIAGONAL RECORD LENGTH........(LENDIA)="},
    {lua::NUMRLU, "NUMBER OF REC. ON [L] OR [U]..(NUMRLU)="},
    {lua::IDTYPE, "DATA TYPE (1=REAL, 2=COMPLEX).(IDTYPE)="},
    {lua::ISYM, "SYMMETRY(1=SYM.,2=NONSYM.,3=HERMITIAN)="},
    {lua::MFMAT, "FMT (1=PROFILE,2=BLOCK,3=SLAB).(MFMAT)="},
    {lua::LENTAB, "SEGMENT TABLE LENGTH..........(LENTAB)="},
    {lua::IAVGBW, "AVERAGE BANDWIDTH.............(IAVGBW)="},
    {lua::IQSV, "QUEUE,STRIPE,VOLUME.............(IQSV)="},
    {lua::LOCATION, "FILE LOCATION (0=ZYK, 1=USER MEMORY)..="},
    {lua::ENTRY, "        3=ZYKPUT,>3=Address+10).......=", "FORMAT (0=NORMAL,1=ZYKROW,2=ZYKCOL,"},
    {lua::SPARSITY, "SPARSITY (0=PROFILE, 1=FULL)..........="},
    {lua::NEQBIO, "I/O BLOCK SIZE (0=UNBLOCKED)..(NEQBIO)="},
    {lua::NEQBLK, "COMPUTE BLOCK SIZE............(NEQBLK)="},
    {lua::IJSTEP, "STRIDE TOWARD DIAGONAL........(IJSTEP)="},
    {lua::INSIDE, "BLOCKING PATTERN..............(INSIDE)="},
};

// Nothing is padded here: the values line up because each label is 39 characters long, its equals
// sign included, which puts the number field right after column 44. A new label must keep that
// length.
std::string word_line(std::string_view text, int64_t word) {
  return fmt::X(5) + std::string(text) + fmt::I(word, 10);
}

// The label as its caller passed it: LEN characters (none when LEN < 1).
std::string_view label_text(const char* label, const int64_t* len) {
  // LEN is read only when LABEL is not null. The view borrows the caller's characters and relies
  // on LEN rather than a terminating zero, so callers copy it into the heading at once.
  return label == nullptr || *len <= 0 ? std::string_view() : std::string_view(label, size_t(*len));
}

// N is deduced from the table, so adding an entry needs no other change. The word constants index
// LIST directly, so LIST must reach the highest word the table names.
template <size_t N>
void dump_words(RecordWriter& out, const WordLabel (&table)[N], const int64_t* list) {
  for (const WordLabel& w : table) {
    // Without this test, each ordinary entry would be preceded by a record of five blanks.
    if (!w.first.empty()) out.write({fmt::X(5) + std::string(w.first)});
    out.write({word_line(w.text, list[w.word])});
  }
}

}  // namespace
}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

void zyk__prtlux_(const char* label, const int64_t* lux, const int64_t* len) {
  RecordWriter out(error_unit());
  out.write({"", "", " VECTOR FILE ATTRIBUTES - " + std::string(label_text(label, len))});
  dump_words(out, kVectorWords, lux);
}

void zyk__prtlus_(const int64_t* lus, const int64_t* n) {
  RecordWriter out(error_unit());
  // With N zero or negative nothing is written, not even a heading.
  for (int64_t i = 1; i <= *n; ++i) {
    out.write({"", "", " ATTRIBUTES FOR SUBMATRIX FILE" + fmt::I(i, 10)});
    // The third list, for example, starts 2 * 25 = 50 words after LUS.
    dump_words(out, kSubmatrixWords, lus + lus::WORDS * (i - 1));
  }
}

void zyk__prtlua_(const char* label, const int64_t* lua, const int64_t* len) {
  RecordWriter out(error_unit());
  out.write({"", "", " MATRIX FILE ATTRIBUTES - " + std::string(label_text(label, len))});
  // IQSV is printed as packed: for a nonsymmetric matrix 2001 means 1 for [L] and 2 for [U].
  dump_words(out, kMatrixWords, lua);
}

// The maxima only grow as matrix files are initialised: orders 500 and then 200 leave 500. The
// order is recorded before the profile is checked, so a failed creation counts too, while the half
// bandwidth is taken after rounding to blocks.
void zyk__prtsiz_(const int64_t* lu) {
  RecordWriter out(*lu);
  out.write({"", "", " Maximum Problem Size Parameters",
             word_line("Number of equations ..................=", zykdat_[dat::MAX_NEQ]),
             word_line("Matrix half bandwidth.................=", zykdat_[dat::MAX_HBW]),
             word_line("Number of vectors.....................=", zykdat_[dat::MAX_NVEC]), ""});
}

}  // extern "C"
