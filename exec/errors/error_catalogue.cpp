// The error catalogue: the names of the errors 2-65 (from zykerr.def) and the
// explanation the fatal-error exit prints for each.
#include <array>
#include <cmath>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/errors/error_report.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykerr.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using fmt::I;

// The names blank-padded to 8 characters, as the box prints them; 1, 16 and
// 48 have none.
struct Name8 {
  // Eight characters and a NUL. The table starts out zeroed and the fill loop stops at index 7, so
  // the ninth byte stays NUL and the text can be used as a C string.
  char text[9];
};
// Built at compile time and indexed by the error number itself. Slot 0 is there just to keep that
// indexing; error_name refuses it.
constexpr std::array<Name8, err::LAST + 1> make_names() {
  std::array<Name8, err::LAST + 1> names{};
  for (int n = 1; n <= err::LAST; ++n) {
    const std::string_view name = error_row(n).name;
    // A five-letter name gets three blanks, an empty one eight, and a name longer than eight
    // characters is cut.
    for (size_t i = 0; i < 8; ++i) names[size_t(n)].text[i] = i < name.size() ? name[i] : ' ';
  }
  return names;
}
constexpr auto kNames = make_names();

// Explanations that are a title and labelled detail words.
struct Row {
  // A null label marks an unused row, which explain_error skips.
  const char* label;
  int d;  // the detail word shown
};
// Up to six rows; an initializer with fewer leaves the remaining labels null. An entry with {}
// prints its title alone.
struct Simple {
  int nerr;
  std::array<Row, 6> rows;
};

// Labels shared by several errors. The dots bring them to a common width so that the values line
// up in one column.
constexpr const char* kSubFile = "SUBMATRIX FILE NUMBER.................=";
constexpr const char* kSubRecord = "SUBMATRIX RECORD NUMBER...............=";
constexpr const char* kSubFormat = "SUBMATRIX FORMAT TYPE.................=";
constexpr const char* kGlobalEq = "GLOBAL EQUATION NUMBER................=";
constexpr const char* kSubCoupled = "SUBMATRIX COUPLED EQUATION............=";

// explain_error searches this table before anything else, so an error listed here does not reach
// explain_short or the switch. The number beside a label is the detail word to print and must
// agree with the order in which the raising routine stores its details.
constexpr Simple kSimple[] = {
    {err::PROFILE,
     {{{"EQUATION..............................=", 1}, {"LOWEST COUPLED EQUATION...............=", 2}}}},
    {err::MMDIF, {}},
    {err::VVDIF, {}},
    {err::NOWORK, {}},
    {err::UNFACT, {}},
    {err::UNRED, {}},
    {err::SYMDIF, {}},
    {err::MDDIF, {}},
    {err::VDDIF, {}},
    {err::REDUCED, {}},
    {err::OUTSIDE,
     {{{kSubFile, 1}, {kSubRecord, 2}, {kSubFormat, 3}, {kGlobalEq, 4},
       {"LOWEST COUPLED EQUATION (PROFILE).....=", 5}, {kSubCoupled, 6}}}},
    {err::SUBTYPE,
     {{{kSubFile, 1}, {kSubRecord, 2}, {kSubFormat, 3}}}},
    {err::ORDER,
     {{{kSubFile, 1}, {kSubRecord, 2}, {kSubFormat, 3}, {kGlobalEq, 4}, {kSubCoupled, 5}}}},
    {err::LOWASM,
     {{{"STARTING EQUATION (LOWASM PARAMETER)..=", 1}, {"NUMBER OF EQUATIONS...................=", 2}}}},
    {err::VALUE,
     {{{"ACTUAL PARAMETER SPECIFIED............=", 1}, {"MAXIMUM ALLOWED.......................=", 2}}}},
    {err::SUBEQN,
     {{{kSubFile, 1}, {kSubRecord, 2}, {"SUBMATRIX EQUATION NUMBER.............=", 3},
       {"MAXIMUM EQUATION SPECIFIED............=", 4}}}},
    {err::SUBZERO, {}},
    {err::MAXVEC,
     {{{"ZYK UNIT NUMBER OF VECTOR FILE........=", 1}, {"MAXIMUM NUMBER OF VECTORS ON FILE.....=", 2},
       {"NUMBER OF VECTORS SPECIFIED ON CALL...=", 3}}}},
    {err::NOTFULL, {}},
    {err::CPUOVER, {}},
    {err::NOASYNC, {}},
    {err::NOSHR, {}},
};

constexpr const char* kFileNamePieces[4] = {
    "FILE NAME ( 1: 32)....................=", "FILE NAME (33: 64)....................=",
    "FILE NAME (65: 96)....................=", "FILE NAME (97:128)....................="};

// Prints the file name field as four pieces of 32 characters; the piece with k = 1 covers bytes 32
// to 63, labelled 33:64. The copy does not stop at a NUL: control characters become blanks, so all
// four lines appear at full width even for a short name.
void file_name_pieces(ErrorReport& r) {
  for (int k = 0; k < 4; ++k) {
    const char* p = dch_at(dch::FILENAME + 32 * k);
    std::string piece(32, ' ');
    for (int i = 0; i < 32; ++i)
      if (static_cast<unsigned char>(p[i]) >= 32) piece[size_t(i)] = p[i];
    r.text(kFileNamePieces[k], piece);
  }
}

std::string current_routine() { return routine_name(int(zykdat_[dat::CUR_ROUTINE])); }

void no_code(ErrorReport& r, int64_t nerr) {
  r.empty();
  r.empty();
  r.raw(" ZYK SUBROUTINE EEXIT DOES NOT HAVE AN ERROR CODE FOR" + I(nerr, 10));
  r.raw(" NO ERROR ANALYSIS ATTENPTED.");
}

void create_error(ErrorReport& r) {  // 5
  r.title(error_title(err::CREATE));
  // D6 is the length of the name. At zero or below, the name line is left out, but the length
  // itself is still printed.
  const int64_t n = dword(6);
  if (n > 0) {
    // The minimum is taken in 64 bits and narrowed afterwards, so a very large length cannot wrap
    // around in the int.
    const int shown = int(std::min<int64_t>(n, dch::FIELD_LEN));  // never past the field
    r.text("FILE NAME.............................=", field_text(dch_at(dch::FILENAME), shown));
  }
  r.value("FILE NAME LENGTH..........(CHARACTERS)=", n);
  r.value("RECORD LENGTH.........................=", dword(1));
  r.value("NUMBER OF RECORDS.....................=", dword(2));
  r.value("ZYK IEXIST PARAMETER..................=", ipar(P::IEXIST));
  if (dword(3) == 1) r.title("MAXIMUM NUMBER OF ZYK UNITS EXCEEDED.");
}

void open_error(ErrorReport& r) {  // 6
  r.title(error_title(err::OPEN));
  file_name_pieces(r);
  r.value("RECORD LENGTH.........................=", dword(1));
  r.value("NUMBER OF RECORDS.....................=", dword(2));
  // D3 tells why the open was refused. The codes tested here each add a line; with another value
  // the report ends after the record count.
  if (dword(3) == 2) r.title("MAXIMUM NUMBER OF UNITS EXCEEDED.");
  if (dword(3) == open_refusal::WRITTEN_ELSEWHERE) r.title("THE FILE IS BEING WRITTEN BY ANOTHER PROCESS.");
  if (dword(3) == open_refusal::OPEN_ELSEWHERE)
    r.title("THE FILE IS OPEN IN ANOTHER PROCESS AND CANNOT BE WRITTEN.");
}

// Dimensions are detail words D3 onward: at most seven of them.
void array_error(ErrorReport& r) {  // 12
  r.title(error_title(err::ARRAY));
  r.value("LOCATION OF FIRST WORD OF ARRAY.......=", dword(1));
  r.value("NUMBER OF ARRAY DIMENSIONS............=", dword(2));
  // Nine detail words less the two used above leave D3 to D9. For an array said to have 9
  // dimensions the count prints as 9, followed by the first seven dimensions. A count of zero or
  // less prints none.
  const int64_t n = std::min<int64_t>(dword(2), 7);
  for (int k = 1; k <= n; ++k)
    r.value("DIMENSION (" + I(k, 1) + ") IS......................=", dword(2 + k));
}

// The list refused and the word that broke it; the value may be any
// 64-bit word.
void list_error(ErrorReport& r) {  // 17
  r.title(error_title(err::MVDIF));
  r.value("ARGUMENT NUMBER OF THE LIST...........=", dword(1));
  r.value("PLACE OF THE LIST IN ITS TABLE........=", dword(2));
  r.value("WORD OF THE LIST, COUNTED FROM 1......=", dword(3));
  // Twenty columns hold the longest 64-bit value, 19 digits and a minus sign.
  r.value("VALUE FOUND IN THE WORD...............=", dword(4), 20);
}

void user_routine(ErrorReport& r) {  // 37
  r.title(error_title(err::USRSUB));
  const int64_t id = dword(1);
  // D1 is looked up only inside the range of user-callable ids; for another value the title stands
  // alone.
  if (id >= rid::FIRST_USER_ROUTINE && id <= rid::LAST_USER_CALLABLE)
    r.line("SUBROUTINE NAME = " + (std::string(routine_name(int(id))) + "      ").substr(0, 6));
}

void row_column(ErrorReport& r) {  // 41
  // D1 selects the message. Cases 1 to 5 are complete and return, while 6 to 9 break out to the
  // shared process number line below. A new case has to choose between the two, because D2 means
  // something different in the first group.
  const int64_t c = dword(1);
  switch (c) {
    case 1:
      r.title("ZYKROW AND ZYKCOL BOTH CALLED");
      r.value("CURRENT  ENTRY POINT NUMBER...........=", dword(2));
      r.value("ORIGINAL ENTRY POINT NUMBER...........=", dword(3));
      return;
    case 2: r.title("ATTEMPT TO WRITE EQUATION (" + I(dword(2), 7) + ") TWICE"); return;
    case 3:
      r.title("TOO MANY CALLS");
      r.value("NUMBER OF CALLS.......................=", dword(2));
      r.value("NUMBER OF EQUATIONS...................=", dword(3));
      return;
    case 4:
      r.title("NOT ALL EQUATIONS WERE WRITTEN");
      r.value("NUMBER OF EQUATIONS WRITTEN...........=", dword(2));
      return;
    case 5: r.title("DATA TRANSFER ATTEMPTED BEFORE INITIALIZATION"); return;
    case 6: r.title("Only the parent can initizliae ZYKROW/ZYKCOL"); break;
    case 7:
      r.title("ZYKROW/ZYKCOL not initialized for child access.");
      r.line("To initialize for child access, call with (-1,...)");
      break;
    case 8: r.title("Only the parent can end ZYKROW/ZYKCOL"); break;
    case 9: r.title("Bad address for restoring data in ZYKROW/ZYKCOL"); break;
    default: return;
  }
  // Reached by cases 6 to 9, for which D2 is the process number.
  r.value("Your process number is................=", dword(2));
  if (c == 9) {
    r.value("Stored matrix file attribute LUA(19)..=", dword(3));
    r.line("ZYKROW/ZYKCOL may not have been initialized");
  }
}

void not_started(ErrorReport& r) {  // 43
  r.title(error_title(err::ZYKINI));
  r.line("OR ONLY REDUCED INITIALIZATION PERFORMED.");
  r.line("STATUS OF INITIALIZATION IS AS FOLLOWS:");
  r.value("(0=None,1=Now,2=Normal,3=Reduced).....=", startup_state());
}

// The semaphore history, or the advice to record one (errors 50 and 52).
void history(ErrorReport& r, const char* none, int iprdbg) {
  // With at least one recorded entry the history is printed and the advice is skipped.
  if (zykdat_[dat::SEMHIST_N] > 0) {
    zyk__prtsem_();
    return;
  }
  r.line(none);
  // The value to advise comes from the caller: 64 for err::SEM, 128 for err::DEADLOCK.
  r.line("Rerun with the debug parameter IPRDBG set to " + std::to_string(iprdbg) +
         " to record it.");
}

void window_error(ErrorReport& r) {  // 53
  // D1 tells the two window errors apart, and D2 changes its meaning with it: the first attribute
  // word for 1, the number of equations for 2. Another code prints nothing.
  if (dword(1) == 1) {
    r.line("Bad file attribute array specified.");
    r.value("LUZYK(1)..............................=", dword(2));
  } else if (dword(1) == 2) {
    r.line("Specified window is outside matrix.");
    r.value("Number of equations...................=", dword(2));
    r.value("Number of rows    in block............=", dword(3));
    r.value("Number of columns in block............=", dword(4));
    r.value("Starting row    of block..............=", dword(5));
    r.value("Starting column of block..............=", dword(6));
    r.value("Leading dimension of array [A]........=", dword(7));
    r.empty();
    r.value("Number of rows    on file.............=", dword(8));
    r.value("Number of columns on file.............=", dword(9));
  }
}

void format_error(ErrorReport& r) {  // 55
  if (dword(1) != 1) return;
  const int64_t w = dword(2), t = dword(3);
  // Codes 3 and 4 both stand for ZYKPUT. For any other code the pointer stays null, which leads to
  // the unknown-format text at the end.
  const char* writer = w == 1 ? "ZYKROW" : w == 2 ? "ZYKCOL" : (w == 3 || w == 4) ? "ZYKPUT" : nullptr;
  constexpr const char* kExtract[] = {"RSDEX ", "RNDEX ", "CHDEX ", "CSDEX ", "CNDEX "};
  // T counts from 1, so 2 picks "RNDEX ". Outside 1 to 5 a placeholder name is printed instead of
  // reading past the table.
  const char* routine = (t >= 1 && t <= 5) ? kExtract[t - 1] : "XXDEX ";
  r.line("Subroutine called out of order.");
  if (writer != nullptr) {
    r.line(std::string("This file was written by subroutine ") + writer + ".");
    r.line("It is not in standard ZYK matrix file format.");
    r.line(std::string("You must call subroutine ") + routine + " next to use this file.");
    // A known writer means that the file is in another format, so the advice about an incomplete
    // file does not apply.
    return;
  }
  r.value("The file format for this matrix is....=", w);
  r.line("This file format is unknown.");
  r.line("This matrix file was probably not completely written.");
  r.line("Please check how this file was written before proceeding.");
}

void direct_io(ErrorReport& r) {  // 57
  const int64_t c = dword(1);
  // Besides filtering unknown codes, this test keeps the index c - 1 inside the three texts below.
  if (c < 1 || c > 3) return;
  constexpr const char* kWhat[] = {"Length specified for Direct I/O has bad mod.",
                                   "Disk address specified for Direct I/O has bad mod.",
                                   "Memory address specified for Direct I/O has bad mod."};
  r.line(kWhat[c - 1]);
  // The disk address is passed as a real, so code 2 takes the address from R2 and the remainder
  // from R4; codes 1 and 3 take theirs from D2 and D4. The required multiple is D3 and the
  // direction D5 in all three cases.
  if (c == 1) r.value("Length specified...............(bytes)=", dword(2));
  else if (c == 2) r.fixed("Address specified..............(bytes)=", rword(2), 10);
  else r.value("Address specified..............(bytes)=", dword(2));
  r.value("Must be an integer multiple of.(bytes)=", dword(3));
  if (c == 2) r.fixed("Remainder......................(bytes)=", rword(4), 10);
  else r.value("Remainder......................(bytes)=", dword(4));
  r.value("Transfer direction...(0=read, 1=write)=", dword(5));
}

std::string error_name_field() { return field_text(dch_at(dch::ERROR_NAME), 8); }

void parameter_call(ErrorReport& r) {  // 58
  constexpr const char* kName = "NAME..................................=";
  constexpr const char* kValue = "VALUE.................................=";
  // The current routine id decides which call is blamed, so it must still be that of the failing
  // set or get routine when the report is written.
  const int64_t id = zykdat_[dat::CUR_ROUTINE];
  constexpr const char* kCalls[] = {"Bad call to ZYKIST", "Bad call to ZYKIGT", "Bad call to ZYKRST",
                                    "Bad call to ZYKRGT", "Bad call to ZYKCST", "Bad call to ZYKCGT"};
  // Ids outside the six set and get routines are reported by number. The test also guards the
  // table lookup that follows.
  if (id < rid::ZYKIST || id > rid::ZYKCGT) {
    r.line("Bad call to a ZYKSET routine:");
    r.value("IENTER................................=", id);
    r.text(kName, error_name_field());
    return;
  }
  // The texts are indexed by distance from ZYKIST, so the six ids must stay consecutive and in the
  // order of the table: ZYKIST + 2 selects the text for ZYKRST.
  r.line(kCalls[id - rid::ZYKIST]);
  r.text(kName, error_name_field());
  // Just the three set routines have a value to show: the integer one in D1, the real one in R1
  // and the character one in the CURNAME field. The get routines print the name alone.
  if (id == rid::ZYKIST) r.value(kValue, dword(1));
  if (id == rid::ZYKRST) r.exponent(kValue, rword(1));
  if (id == rid::ZYKCST) {
    // Trailing blanks are trimmed so that the printed value ends with its last visible character.
    std::string v = field_text(dch_at(dch::CURNAME), dch::FIELD_LEN);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    r.text(kValue, v);
  }
}

void parallel_calls(ErrorReport& r) {  // 61
  // The three counters are those kept for the parent. The ZYKPAR count is printed for information
  // and takes no part in the tests below.
  const int64_t par = zykdat_[dat::CALLS_PARENT + rid::ZYKPAR];
  const int64_t run = zykdat_[dat::CALLS_PARENT + rid::ZYKRUN];
  const int64_t sync = zykdat_[dat::CALLS_PARENT + rid::ZYKYNC];
  r.line("Inconsistent number of calls to ZYK Parallel routines");
  r.text("Currently in routine..................=", current_routine());
  r.value("ZYK Parameter MAXCPU..................=", ipar(P::MAXCPU));
  r.value("Calls to ZYKPAR.......................=", par);
  r.value("Calls to ZYKRUN.......................=", run);
  r.value("Calls to ZYKYNC.......................=", sync);
  // Inside ZYKRUN the run count should be one ahead of the sync count: 2 runs with 1 sync adds no
  // advice, 2 runs with 0 syncs does. In any other routine the two should be equal.
  if (zykdat_[dat::CUR_ROUTINE] == rid::ZYKRUN) {
    if (run != sync + 1) {
      r.line("The number of calls to ZYKRUN should be 1 greater than");
      r.line("the number of calls to ZYKYNC");
    }
  } else if (run != sync) {
    r.line("The number of calls to ZYKRUN and ZYKYNC should be equal");
  }
}

// The listing goes to the print unit LUPR and not through the report object, so it can end up in a
// different place from the lines around it.
void print_stack() {
  const int64_t lupr = ipar(P::LUPR);
  zyk__prtstk_(&lupr);
}

// Explanations of a few lines each.
bool explain_short(ErrorReport& r, int64_t nerr) {
  switch (nerr) {
    // Nothing is added for this error, but it must return true to stay clear of no_code.
    case err::SYSTEM: return true;
    case err::FILENAME:
      r.title(error_title(err::FILENAME));
      r.value("LENGTH OF FILE NAME...................=", dword(1));
      file_name_pieces(r);
      return true;
    case err::EXIST:
      r.title(error_title(err::EXIST));
      r.raw(" A FILE WITH THE FOLLOWING NAME COULD NOT BE FOUND:");
      file_name_pieces(r);
      r.value("NEW RECORD LENGTH.....................=", dword(1));
      return true;
    case err::LUPR:
      r.title(error_title(err::LUPR));
      r.value("UNIT NUMBER SPECIFIED (LUPR)..........=", ipar(P::LUPR));
      return true;
    case err::GETMEM: {
      r.title(error_title(err::GETMEM));
      r.value("MEMORY REGION NUMBER..................=", dword(1));
      r.value("MAXIMUM NUMBER OF MEMORY REGIONS......=", dword(2));
      // zyk__memreg_ takes its argument by address, so the constant needs a variable.
      const int64_t text = 0;
      zyk__memreg_(&text);
      return true;
    }
    case err::RELMEM: {
      r.title(error_title(err::RELMEM));
      r.value("FIRST MEMORY LOCATION.................=", dword(1), 20);
      r.value("LAST MEMORY LOCATION..................=", dword(2), 20);
      r.value("MEMORY REGION NUMBER..................=", dword(3), 20);
      r.value("NUMBER OF MEMORY REGIONS..............=", dword(4), 20);
      const int64_t text = 0;
      zyk__memreg_(&text);
      return true;
    }
    case err::FILLIMIT:
      r.title(error_title(err::FILLIMIT));
      // The limit is written out as a literal, so a change of the allowed number has to be
      // repeated here.
      r.value("MAXIMUM # OF STRIPED FILES ALLOWED....=", 1024);
      return true;
    case err::SEM:
      // The semaphore listing is printed in any case; the history, or the advice to record one,
      // follows it.
      zyk__prtsem2_();
      history(r, "No event semaphore history was recorded.", 64);
      return true;
    case err::DEADLOCK:
      r.title(error_title(err::DEADLOCK));
      // The count shown is one more than the stored word: CPTASKS of 3 prints as 4. trace_queuing
      // numbers its tasks with the same offset.
      r.value("NUMBER OF ACTIVE TASKS................=", zykdat_[dat::CPTASKS] + 1);
      r.value("NUMBER OF TASKS WAITING ON EVENTS.....=", zykdat_[dat::NWAIT]);
      history(r, "No event lock history was recorded.", 128);
      return true;
    case err::ZYKGET:
      r.line("Error in subroutine ZYKGET.");
      r.empty();
      return true;
    case err::NOCODE:
      r.line("The option you selected is not implemented.");
      r.line("Please check the values of the parameters you are passing.");
      r.line("If you determine that you need this option, contact Korvane");
      return true;
    case err::PARENT:
      r.line("Parent only routine called from a child");
      r.text("ROUTINE NAME..........................=", current_routine());
      return true;
    case err::NOTHREAD:
      r.line("zyk__mynode called from thread that cannot be found");
      r.value("PTHREAD_SELF()........................=", dword(1), 16);
      return true;
    case err::GPU: r.line("Error in GPU routine"); return true;
    case err::BLAS:
      print_stack();
      r.line("Error in BLAS Parameter");
      return true;
    case err::TIMEOUT:
      r.empty();
      // Written with raw because the text brings its own leading blank and should not get the
      // five-column indent of line().
      r.raw(" Timeout: Elapsed time exceeded ZYKTIMEOUT=" + I(zykdat_[dat::TIMEOUT], 10) + " Seconds");
      print_stack();
      return true;
    default: return false;
  }
}

}  // namespace

const char* error_name(int64_t nerr) {
  // The pointer leads into a constant table, so it stays valid for the whole run and must not be
  // freed. Unnamed numbers inside the range give eight blanks, not null.
  return (nerr >= 1 && nerr <= err::LAST) ? kNames[size_t(nerr)].text : nullptr;
}

void explain_error(ErrorReport& r, int64_t nerr) {
  // Explanations are looked for in three stages: this table, then explain_short, then the switch.
  // The first one that knows the number ends the search.
  for (const Simple& s : kSimple) {
    if (s.nerr != nerr) continue;
    r.title(error_title(s.nerr));
    for (const Row& row : s.rows)
      if (row.label != nullptr) r.value(row.label, dword(row.d));
    return;
  }
  if (explain_short(r, nerr)) return;
  switch (nerr) {
    case err::CREATE: create_error(r); return;
    case err::OPEN: open_error(r); return;
    // These five share one explanation, which receives the number to tell them apart; POSDEF and
    // PIVOT below are handled in the same way.
    case err::WRITE: case err::READ: case err::CLOSE: case err::DELETE: case err::EXTEND:
      explain_file_error(r, nerr);
      return;
    case err::WAIT: explain_wait(r); return;
    case err::MVDIF: list_error(r); return;
    case err::ALIGN: explain_align(r); return;
    case err::ARRAY: array_error(r); return;
    case err::MEMORY: explain_memory(r); return;
    case err::POSDEF: case err::PIVOT: explain_pivot(r, nerr); return;
    case err::USRSUB: user_routine(r); return;
    case err::ZYKROW: row_column(r); return;
    case err::ZYKINI: not_started(r); return;
    case err::BUFFULL: explain_buffers(r); return;
    case err::ZYKPUT: window_error(r); return;
    case err::FORMAT: format_error(r); return;
    case err::IODIRECT: direct_io(r); return;
    case err::ZYKSET: parameter_call(r); return;
    case err::RUNSYNC: parallel_calls(r); return;
    default: no_code(r, nerr); return;  // 16, 65 and numbers outside the catalogue
  }
}

}  // namespace zyk
