// The fatal-error exit: the box, the banner, the explanations of the error
// catalogue, the IPRERR modes, the IERROR returns and an exit reached from
// another thread. Every exit runs in a forked child; its status and what it
// wrote are compared byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/child.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using zyk::test::lines;
using zyk::test::run_in_child;

namespace {

// The exit writes this line to standard output, while the box, banner and explanation go to
// standard error; the cases therefore check the two streams separately.
const std::string kEexitLine = " EEXIT: MYNODE=                    0\n";
const std::string kBanner = " ZYK VERSION 12       Built on  5/12/2025\n";

// name8 must be exactly 8 characters, blanks included, as in "PROFILE ". Then 11 + 8 + 4 gives the
// 23 columns of the border line, and the process line comes to the same width with its field of
// 10.
std::string box(const std::string& name8, int64_t node = 0) {
  char process[32];
  std::snprintf(process, sizeof process, " * PROCESS=%10lld *", static_cast<long long>(node));
  return lines({"", "", " **********************", " * FATAL ERROR IN ZYK *",
                " * ZYK_ERR_" + name8 + "   *", process, " **********************"});
}

// A started library with the report switch IPRERR; then SETUP, then the exit.
zyk::test::ChildResult exit_with(int64_t iprerr, const std::function<void()>& setup) {
  // Everything happens inside the child, so changes to the global tables never reach the test
  // process. setup runs after the defaults and may override them, and it may also end the process
  // itself, in which case the last call is not reached.
  return run_in_child([&] {
    zyk_test::make_started_tables();
    ipar(P::IPRERR) = iprerr;
    ipar(P::MAXMD) = 1048576;  // the table's value, not this host's
    setup();
    // errno is cleared last, because table building or setup may leave a value behind, and the
    // exit reports a system error it finds on entry.
    errno = 0;
    zyk__eexit_();
  });
}

// Fills the detail words from index 1, integers and reals in separate tables. Words that are not
// given keep what they held, so a case relying on an unlisted word relies on the started tables.
void details(std::initializer_list<int64_t> d, std::initializer_list<double> r = {}) {
  int k = 1;
  for (int64_t v : d) zykdat_[dat::DETAIL + k++] = v;
  k = 1;
  for (double v : r) zykdr8_[dr8::DETAIL + k++] = v;
}

// One row of the catalogue test: setup prepares what the exit reads, and text is compared in full,
// so even an empty text is a claim that nothing follows.
struct Explanation {
  const char* what;
  int64_t nerr;
  std::function<void()> setup;  // detail words and tables
  std::string text;             // what follows the banner and its empty line
};

// Most values are chosen so that each can be recognised in the output. In the alignment case -24
// is divisible by 8 but not by 16, hence the 8, while an address of 0 is a multiple of every power
// of two and prints 4294967296, which is 2 to the 32nd.
TEST(FatalExit, Explanations) {
  // Static storage lets the buffer case use the array without capturing it, and keeps its address
  // valid when the setup runs in the forked child.
  static int64_t pool[64];
  const Explanation cases[] = {
      {"profile", err::PROFILE, [] { details({17, 3}); },
       lines({"", "", " ERROR ON PROFILE VECTOR.", "     EQUATION..............................=        17",
              "     LOWEST COUPLED EQUATION...............=         3"})},
      {"write without a unit", err::WRITE, [] { details({-1}); }, ""},
      {"write to a page file", err::WRITE,
       [] {
         // The words are read by position: unit 3, data address 100 and length 64. The file
         // address comes from the reals, which is why it prints as 512. with a decimal point.
         details({3, 0, 100, 64, 0, 1}, {512.0});
         // The exit looks up type, descriptor and sizes in the file table under the unit number
         // from the first detail word, so they have to be stored for unit 3. Type 9 prints as a
         // page file.
         fil_at(fil::TYPE, 3) = 9;
         fil_at(fil::BASE, 3) = 12;
         fr8_at(fr8::HIGHWORD, 3) = 1024.0;
         fr8_at(fr8::ALLOCATED, 3) = 2048.0;
       },
       lines({"", "", " ERROR WRITING TO FILE.",
              "     ZYK UNIT NUMBER.......................=                   3",
              "     FILE TYPE.............................=ZYK PAGE FILE     ",
              "     FILE DESCRIPTOR.......................=                  12",
              "     HIGHEST ADDRESS WRITTEN...............=                1024.",
              "     FILE SPACE ALLOCATED..................=                2048.",
              "     FILE ADDRESS (WORDS)..................=                 512.",
              "     MAIN DATA ADDRESS (WORDS).............=                 100",
              "     NUMBER OF WORDS TO TRANSFER...........=                  64",
              "     ATTEMPT TO WRITE BEYOND END-OF-FILE.", "     FILE TYPE CANNOT BE EXTENDED.",
              "     RERUN WITH ZYK PARAMETER IXTEND SET", ""})},
      {"close of an unknown type", err::CLOSE,
       [] {
         details({5});
         // A type with no name in the table prints as UNKNOWN. Unit 5000 in the next case gives
         // the same word, with zeros for the values, because it has no table entry to look up.
         fil_at(fil::TYPE, 5) = -12;
       },
       lines({"", "", " ERROR CLOSING FILE.",
              "     ZYK UNIT NUMBER.......................=                   5",
              "     FILE TYPE.............................=UNKNOWN           ",
              "     FILE DESCRIPTOR.......................=                   0",
              "     HIGHEST ADDRESS WRITTEN...............=                   0."})},
      {"read of a unit outside the table", err::READ, [] { details({5000, 0, 7, 8, -1}, {16.0}); },
       lines({"", "", " ERROR READING FROM FILE.",
              "     ZYK UNIT NUMBER.......................=                5000",
              "     FILE TYPE.............................=UNKNOWN           ",
              "     FILE DESCRIPTOR.......................=                   0",
              "     HIGHEST ADDRESS WRITTEN...............=                   0.",
              "     FILE ADDRESS (WORDS)..................=                  16.",
              "     MAIN MEMORY ADDRESS (WORDS)...........=                   7",
              "     NUMBER OF WORDS TO TRANSFER...........=                   8",
              " ERROR POSITIONING FILE TO REQUESTED ADDRESS"})},
      {"a solution entry not a number from a damaged factor", err::READ,
       [] {
         // The NOT_FINITE code in the fifth word changes the meaning of the others: word 2 is
         // printed as the equation, 24, and word 3 as the vector, 3, instead of addresses and
         // lengths.
         details({6, 24, 3, 0, readerr::NOT_FINITE}, {0.0});
         fil_at(fil::TYPE, 6) = 3;
         fil_at(fil::BASE, 6) = 9;
         fr8_at(fr8::HIGHWORD, 6) = 4096.0;
       },
       lines({"", "", " ERROR READING FROM FILE.",
              "     ZYK UNIT NUMBER.......................=                   6",
              "     FILE TYPE.............................=[AU] or [U]       ",
              "     FILE DESCRIPTOR.......................=                   9",
              "     HIGHEST ADDRESS WRITTEN...............=                4096.",
              "     SOLUTION VALUE NOT A FINITE NUMBER: THE FACTOR READ IS DAMAGED.",
              "     EQUATION..............................=                  24",
              "     VECTOR................................=                   3"})},
      {"wait on a handle no buffer holds", err::WAIT, [] { details({4001, 1}); },
       lines({"", "", " ERROR WAITING FOR I/O TO COMPLETE.",
              "     TRANSACTION FLAG......................=      4001"})},
      {"wait on a buffer of a paged file", err::WAIT,
       [] {
         // Only the handle 77 is handed over. Buffer 2 and unit 7 in the expected text have to be
         // found by searching the tables filled below.
         details({77, 1});
         // Each page slot has two handles, so slot 2, buffer 2 is word 2 * 2 + 1 = 5 of the table.
         // The case before this one uses a handle that is stored nowhere, and its report ends
         // after the flag.
         zykfil_[fil::SLOT_IOHANDLE + 2 * 2 + 1] = 77;  // buffer 2 of page slot 2
         fil_at(fil::TYPE, 7) = 5;
         fil_at(fil::MEMKIND, 7) = 2;
         fil_at(fil::BASE, 7) = 40;
       },
       lines({"", "", " ERROR WAITING FOR I/O TO COMPLETE.",
              "     TRANSACTION FLAG......................=        77",
              "     BUFFER NUMBER.........................=         2",
              "     PROCESSING BUFFER FLAG................=         2",
              "     ZYK UNIT NUMBER.......................=         7",
              "     FILE TYPE.............................=VECTOR            ",
              "     FILE DESCRIPTOR.......................=        40"})},
      {"alignment", err::ALIGN, [] { details({4096, -24, 0, 64}); },
       lines({"", "", " DATA DOES NOT START ON AN APPROPRIATE ADDRESS.",
              "     REFERENCE ADDRESS OF ZYK MEMORY.......=                4096",
              "        WHICH IS AN INTEGER MULTIPLE OF....=                4096",
              "     OFFSET TO YOUR DATA (CAN BE NEGATIVE).=                 -24",
              "        WHICH IS AN INTEGER MULTIPLE OF....=                   8",
              "     YOUR DATA ADDRESS.....................=                   0",
              "        WHICH IS AN INTEGER MULTIPLE OF....=          4294967296",
              "     OFFSET MUST BE AN INTEGER MULTIPLE OF =                  64", "",
              "     RECOMMENDED ACTION:", "     ALLOCATE YOUR DATA ARRAY FROM ZYK MEMORY.",
              "     SEE CHAPTER 5 OF THE ZYK MANUAL FOR FURTHER DETAILS"})},
      {"array of more dimensions than detail words", err::ARRAY,
       [] { details({1, 9, 10, 20, 30, 40, 50, 60, 70}); },
       lines({"", "", " ARRAY DIMENSION ERROR.", "     LOCATION OF FIRST WORD OF ARRAY.......=         1",
              "     NUMBER OF ARRAY DIMENSIONS............=         9",
              "     DIMENSION (1) IS......................=        10",
              "     DIMENSION (2) IS......................=        20",
              "     DIMENSION (3) IS......................=        30",
              "     DIMENSION (4) IS......................=        40",
              "     DIMENSION (5) IS......................=        50",
              "     DIMENSION (6) IS......................=        60",
              "     DIMENSION (7) IS......................=        70"})},
      {"a list refused", err::MVDIF, [] { details({3, 2, 21, INT64_MIN}); },
       lines({"", "", " SPECIFIED MATRIX AND VECTOR FILES ARE INCONSISTENT.",
              "     ARGUMENT NUMBER OF THE LIST...........=         3",
              "     PLACE OF THE LIST IN ITS TABLE........=         2",
              "     WORD OF THE LIST, COUNTED FROM 1......=        21",
              "     VALUE FOUND IN THE WORD...............=-9223372036854775808"})},
      {"memory", err::MEMORY,
       [] {
         // Word 2 is the memory allocated, 100, and word 3 the memory requested, 500.
         details({1, 100, 500, 1});
         // MDLEFT is computed as MAXMD - MDUSED = 1048576 - 1000 = 1047576. This is why exit_with
         // fixes MAXMD instead of leaving it to the host.
         ipar(P::MDUSED) = 1000;
       },
       lines({"     DATA TYPE REQUESTED...................=    REAL*8",
              "     MEMORY REQUESTED........(REAL*8 WORDS)=           500",
              "     MEMORY ALLOCATED........(REAL*8 WORDS)=           100",
              "     MEMORY REQUESTED........(8-BYTE WORDS)=           500",
              "     ZYK PARAMETER MAXMD.....(8-BYTE WORDS)=       1048576",
              "     ZYK PARAMETER MDUSED....(8-BYTE WORDS)=          1000",
              "     ZYK PARAMETER MDLEFT....(8-BYTE WORDS)=       1047576"})},
      {"no explanation", 16, [] {},
       lines({"", "", " ZYK SUBROUTINE EEXIT DOES NOT HAVE AN ERROR CODE FOR        16",
              " NO ERROR ANALYSIS ATTENPTED."})},
      {"real negative pivot", err::POSDEF, [] { details({42, 1}, {-1.5, 0.25, -1.25}); },
       lines({"", "", " NEGATIVE PIVOT DURING FACTORING FOR EQUATION        42",
              "     MATRIX DIAGONAL (D)....=-0.150000000000000E+01",
              "     SUM ADDED (S)..........= 0.250000000000000E+00",
              "     PIVOT (D+S)............=-0.125000000000000E+01"})},
      {"complex negative pivot", err::POSDEF, [] { details({7, 2}, {1.0, -2.0, 0.5, 0.0, 1.5, -2.0}); },
       lines({"", "", " NEGATIVE PIVOT DURING FACTORING FOR EQUATION         7",
              "     MATRIX DIAGONAL (D)....= 0.100000000000000E+01,-0.200000000000000E+01",
              "     SUM ADDED (S)..........= 0.500000000000000E+00, 0.000000000000000E+00",
              "     PIVOT (D+S)............= 0.150000000000000E+01,-0.200000000000000E+01"})},
      {"small pivot", err::PIVOT, [] { details({9, 1}, {1.0, -0.99, 0.01}); },
       lines({"", "", " SMALL OR ZERO PIVOT DURING FACTORING FOR EQUATION         9",
              "     MATRIX DIAGONAL (D)....= 0.100000000000000E+01",
              "     SUM ADDED (S)..........=-0.990000000000000E+00",
              "     PIVOT (D+S)............= 0.100000000000000E-01", "", "",
              " COMPUTATION LOST    6 BITS OF PRECISION"})},
      {"zero pivot", err::PIVOT, [] { details({9, 1}, {1.0, -1.0, 0.0}); },
       lines({"", "", " SMALL OR ZERO PIVOT DURING FACTORING FOR EQUATION         9",
              "     MATRIX DIAGONAL (D)....= 0.100000000000000E+01",
              "     SUM ADDED (S)..........=-0.100000000000000E+01",
              "     PIVOT (D+S)............= 0.000000000000000E+00", "", "",
              " COMPUTATION LOST***** BITS OF PRECISION"})},
      {"small pivot of a slab", err::PIVOT,
       [] {
         // Reals 8 and 9 print as the previous extremes, 0.5 and 2.0, while the new ones come from
         // PIVMIN and PIVMAX. The current pivot prints as 0.25, which matches 1 / 4.0 with the
         // third real.
         details({4, 1}, {2.0, 0, 4.0, 0, 0, 0, 0, 0.5, 2.0});
         ipar(P::MFMAT) = 3;
         rpar(R::PIVMIN) = 1.0;
         rpar(R::PIVMAX) = 25.0;
       },
       lines({"", "", " SMALL OR ZERO PIVOT DURING FACTORING FOR EQUATION         4",
              "     MATRIX DIAGONAL (D)....= 0.200000000000000E+01",
              "     PREVIOUS ABS(MINIMUM PIVOT).....= 0.500000000000000E+00",
              "     PREVIOUS ABS(MAXIMUM PIVOT).....= 0.200000000000000E+01",
              "     CURRENT  ABS(        PIVOT).....= 0.250000000000000E+00",
              "     NEW      ABS(MINIMUM PIVOT).....= 0.100000000000000E+01",
              "     NEW      ABS(MAXIMUM PIVOT).....= 0.250000000000000E+02", "", "",
              " COMPUTATION LOST    6 BITS OF PRECISION"})},
      {"test user routine", err::USRSUB, [] { details({135}); },
       lines({"", "", " TEST USER SUPPLIED SUBROUTINE CALLED", "", "     SUBROUTINE NAME = chublk"})},
      {"row entry", err::ZYKROW, [] { details({9, 3, 12}); },
       lines({"", "", " Bad address for restoring data in ZYKROW/ZYKCOL",
              "     Your process number is................=         3",
              "     Stored matrix file attribute LUA(19)..=        12", "",
              "     ZYKROW/ZYKCOL may not have been initialized"})},
      {"not started", err::ZYKINI, [] { set_startup_state(6); },
       lines({"", "", " ZYKINI NOT CALLED AS FIRST ZYK SUBROUTINE", "",
              "     OR ONLY REDUCED INITIALIZATION PERFORMED.", "     STATUS OF INITIALIZATION IS AS FOLLOWS:",
              "     (0=None,1=Now,2=Normal,3=Reduced).....=         6"})},
      {"buffer table", err::BUFFULL,
       [] {
         // Makes pool the base of library memory, so the addresses 10 to 50 in the detail words
         // are word offsets into it: address 20 is pool[20].
         zykmem_[mem::IBASE] = reinterpret_cast<intptr_t>(pool);
         // Two buffers, each with one word in five parallel arrays. Record 5 + i and hold flag i
         // differ between the buffers, so swapped rows or columns would show in the printed table.
         for (int i = 0; i < 2; ++i) {
           pool[10 + i] = 1000 + i;  // IADDR
           pool[20 + i] = 3;         // IFILE
           pool[30 + i] = 5 + i;     // IREC
           pool[40 + i] = 1;         // IUSE
           pool[50 + i] = i;         // IHOLD
         }
         // The order is buffer count, file, record, a memory address and then the offsets of the
         // five arrays. The count of 2 must agree with the loop above, as it sets the number of
         // rows printed.
         details({2, 3, 6, 99, 10, 20, 30, 40, 50});
       },
       lines({"", "", " ALL BUFFERS FULL", "     NUMBER OF BUFFERS USED................=         2",
              "     FILE REQUESTED........................=         3",
              "     RECORD REQUESTED......................=         6",
              "     RMD ADDRESS...........................=        99",
              "     IADDR RMD ADDRESS.....................=        10",
              "     IFILE RMD ADDRESS.....................=        20",
              "     IREC  RMD ADDRESS.....................=        30",
              "     IUSE  RMD ADDRESS.....................=        40",
              "     IHOLD RMD ADDRESS.....................=        50", "", "     CURRENT BUFFER STATUS:",
              "     BUFFER                ADDRESS   FILE   RECORD   IUSE   IHOLD",
              "     ======   ====================   ====   ======   ====   =====",
              "          1                   1000      3        5      1       0",
              "          2                   1001      3        6      1       1"})},
      {"matrix file format", err::FORMAT, [] { details({1, 4, 2}); },
       lines({"", "     Subroutine called out of order.", "     This file was written by subroutine ZYKPUT.",
              "     It is not in standard ZYK matrix file format.",
              "     You must call subroutine RNDEX  next to use this file."})},
      {"bad parameter call", err::ZYKSET,
       [] {
         // The explanation names the routine that is current at the exit, so the text says ZYKIST
         // although the error number is the one called ZYKSET.
         zykdat_[dat::CUR_ROUTINE] = rid::ZYKIST;
         // The name field is 8 characters padded with blanks, and the copy brings no terminating
         // NUL.
         std::memcpy(dch_at(dch::ERROR_NAME), "BADNAM  ", 8);
         details({7});
       },
       lines({"", "     Bad call to ZYKIST", "     NAME..................................=BADNAM  ",
              "     VALUE.................................=         7"})},
      {"parallel call counts", err::RUNSYNC,
       [] {
         zykdat_[dat::CUR_ROUTINE] = rid::ZYKRUN;
         // The calls are read from the parent column. ZYKYNC is not set and must print 0, which
         // relies on the tables having been started afresh in this child.
         zykdat_[dat::CALLS_PARENT + rid::ZYKPAR] = 3;
         zykdat_[dat::CALLS_PARENT + rid::ZYKRUN] = 2;
         ipar(P::MAXCPU) = 4;
       },
       lines({"", "     Inconsistent number of calls to ZYK Parallel routines",
              "     Currently in routine..................=ZYKRUN", "     ZYK Parameter MAXCPU..................=         4",
              "     Calls to ZYKPAR.......................=         3",
              "     Calls to ZYKRUN.......................=         2",
              "     Calls to ZYKYNC.......................=         0",
              "     The number of calls to ZYKRUN should be 1 greater than",
              "     the number of calls to ZYKYNC"})},
      {"timeout", err::TIMEOUT, [] { zykdat_[dat::TIMEOUT] = 30; },
       lines({"", " Timeout: Elapsed time exceeded ZYKTIMEOUT=        30 Seconds"})},
  };
  for (const auto& c : cases) {
    // IPRERR 3 asks for both banner and explanation. Capturing c by reference is fine, as the
    // child is a copy of this process and runs while the loop waits.
    const auto r = exit_with(3, [&] {
      ipar(P::NERROR) = c.nerr;
      c.setup();
    });
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.status, 255) << c.what;
    // rfind with position 0 can match only at the very start, so this is a test for the prefix;
    // other output may follow the line.
    EXPECT_EQ(r.out.rfind(kEexitLine, 0), 0u) << c.what;
    // Standard error is compared whole: the box, the banner, an empty line and then the
    // explanation. error_name must give the padded form of 8 characters, or the box would not
    // match.
    EXPECT_EQ(r.err, box(error_name(c.nerr)) + kBanner + "\n" + c.text) << c.what;
  }
}

TEST(FatalExit, ExplanationBitOffWithStatusAndSystemError) {
  // IPRERR 2 keeps the banner but leaves out the explanation, so the detail words 1 and 2 must not
  // appear. The system status is shown nevertheless.
  const auto r = exit_with(2, [] {
    ipar(P::NERROR) = err::PROFILE;
    set_system_status(5);
    details({1, 2});
  });
  // errno is cleared before the exit here; a system error at entry is shown.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, box("PROFILE ") + kBanner + "\n" + lines({"", "", " IOSTAT PARAMETER =         5"}));

  // exit_with cannot be used here, since it clears errno just before the exit, and this child
  // needs errno to be set at that point.
  const auto s = run_in_child([] {
    int64_t mode = 0;
    zyk__inicom_(&mode);
    ipar(P::IPRERR) = 2;
    ipar(P::NERROR) = err::SYSTEM;
    // Set directly before the exit, so that no library call in between can change it. ENOENT is
    // error 2, whose system text ends the expected output.
    errno = ENOENT;
    zyk__eexit_();
  });
  EXPECT_EQ(s.err, box("SYSTEM  ") + kBanner + "\n" +
                       "\nSystem Error Condition = 2, No such file or directory\n");
}

TEST(FatalExit, OrderlyEndNeverExitsWithZero) {
  // MAXCPU 1 and 4 take different ways through the orderly end, yet both must report failure: a
  // fatal error that ended with status 0 would look like a good run to a calling script.
  for (int64_t maxcpu : {1, 4}) {
    const auto r = exit_with(0, [&] {
      ipar(P::NERROR) = err::NOWORK;
      ipar(P::MAXCPU) = maxcpu;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255) << "MAXCPU " << maxcpu;
    EXPECT_EQ(r.out.rfind(kEexitLine, 0), 0u);
    // The orderly end of the run follows; with CPU worker threads it ends the
    // process as soon as they are stopped, before its date line.
    EXPECT_EQ(r.out.find(" Date = ") != std::string::npos, maxcpu == 1) << r.out;
    // LUDBUG is standard error by default: the notice follows the box; no
    // banner, no explanation.
    EXPECT_EQ(r.err, box("NOWORK  ") + " ZYK__EEXIT: Calling        ZYK__ZYKEND\n");
  }
}

TEST(FatalExit, NumbersOutsideTheCatalogue) {
  // Neither 0 nor 66 has an entry in the catalogue. The exit must still produce a complete report
  // and end with 255, showing the number where the name would be.
  for (int64_t n : {0, 66}) {
    const auto r = exit_with(3, [&] { ipar(P::NERROR) = n; });
    char code[40];
    // The code takes 6 columns between fixed text, which gives the same 23 columns as the named
    // form of the box.
    std::snprintf(code, sizeof code, " *    CODE =%6lld    *", static_cast<long long>(n));
    char nocode[80];
    std::snprintf(nocode, sizeof nocode, " ZYK SUBROUTINE EEXIT DOES NOT HAVE AN ERROR CODE FOR%10lld",
                  static_cast<long long>(n));
    EXPECT_EQ(r.err, lines({"", "", " **********************", " * FATAL ERROR IN ZYK *", code,
                            " **********************"}) +
                         kBanner + "\n" + lines({"", "", nocode, " NO ERROR ANALYSIS ATTENPTED."}));
    EXPECT_EQ(r.status, 255);
  }
  // The thread lookup itself failed: the node is taken as 0.
  const auto r = exit_with(2, [] {
    ipar(P::NERROR) = err::NOTHREAD;
    details({12345});
  });
  // The process line shows 0, the default node of box, since the node number could not be found.
  // With IPRERR 2 the detail word 12345 is not printed.
  EXPECT_EQ(r.err, box("NOTHREAD") + kBanner + "\n");
}

// This part runs in the test process itself, which is possible only because IERROR 1 makes
// raise_error return 1 instead of ending the run. The error number and details are stored for the
// caller to inspect.
TEST(FatalExit, ErrorReturnWithIerror) {
  int64_t mode = 0;
  zyk__inicom_(&mode);
  ipar(P::IERROR) = 1;
  // The three values go to detail words 1 to 3, so 7 is found at DETAIL + 1 and 12 at DETAIL + 3.
  EXPECT_EQ(raise_error(err::MAXVEC, {7, 10, 12}), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MAXVEC);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 7);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 12);
  // Gives only two integers, so word 3 still holds the 12 of the call before. A caller must not
  // take later words as belonging to the newest error.
  EXPECT_EQ(raise_error(err::POSDEF, {3, 1}, {1.5, 2.5}), 1);
  EXPECT_EQ(zykdr8_[dr8::DETAIL + 2], 2.5);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 12) << "detail words not given keep their values";

  // Without IERROR the same report ends the run; fatal_error does whatever
  // IERROR says.
  const auto r = exit_with(3, [] {
    ipar(P::IERROR) = 0;
    raise_error(err::MAXVEC, {7, 10, 12});
  });
  EXPECT_EQ(r.status, 255);
  // The 12 is the third detail word, which shows that the values passed to raise_error reach the
  // explanation.
  EXPECT_NE(r.err.find("     NUMBER OF VECTORS SPECIFIED ON CALL...=        12\n"), std::string::npos)
      << r.err;
  const auto f = exit_with(2, [] {
    ipar(P::IERROR) = 1;
    // fatal_error ends the process although IERROR is 1, so code after it need not handle a
    // return.
    fatal_error(err::NOWORK);
  });
  EXPECT_EQ(f.status, 255);
  EXPECT_EQ(f.err, box("NOWORK  ") + kBanner + "\n");
}

// zyk__eexit2_ gets the routine, the error number and the first detail word as arguments, so the
// setup stores neither NERROR nor details. Detail 133 selects the name rsublk, just as 135 gives
// chublk in the catalogue cases.
TEST(FatalExit, ReportingRoutineGivenExplicitly) {
  const auto r = exit_with(3, [] {
    const int64_t id = 133, nerr = err::USRSUB, d1 = 133;
    zyk__eexit2_(&id, &nerr, &d1);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, box("USRSUB  ") + kBanner + "\n" +
                       lines({"", "", " TEST USER SUPPLIED SUBROUTINE CALLED", "",
                              "     SUBROUTINE NAME = rsublk"}));
}

// The exit is reached from a worker-like thread while the caller's thread
// waits for it: the whole process ends.
TEST(FatalExit, ReachedFromAnotherThread) {
  const auto r = run_in_child([] {
    zyk_test::make_started_tables();
    // The tables are prepared here by hand, because exit_with would make the exit on the child's
    // main thread.
    ipar(P::IPRERR) = 3;
    std::thread worker([] {
      // The node belongs to the calling thread, so it is set inside the worker. It appears as 1
      // both in the EEXIT line and in the box.
      set_thread_node(1, kCpuKind);  // a library CPU worker
      // errno is separate for each thread, so clearing it in the main thread would not help the
      // worker.
      errno = 0;
      fatal_error(err::UNFACT);
    });
    // Had the exit ended only the worker, this join would return, the body would finish and the
    // child would report 77 instead of 255.
    worker.join();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 255) << "the exit ended the process, the join never returned";
  EXPECT_EQ(r.out, " EEXIT: MYNODE=                    1\n");
  EXPECT_EQ(r.err, box("UNFACT  ", 1) + kBanner + "\n" +
                       lines({"", "", " ATTEMPT TO SOLVE WITH AN UNFACTORED MATRIX."}));
}

// EXPECT_EXIT runs its statement in a child process and searches that child's standard error for
// the pattern, so only part of the message is needed. The suite has its own name because
// GoogleTest runs suites ending in DeathTest before the others.
TEST(FatalExitDeathTest, ExitStatusIsFailure) {
  int64_t mode = 0;
  zyk__inicom_(&mode);
  ipar(P::IPRERR) = 3;
  EXPECT_EXIT(fatal_error(err::SUBZERO), testing::ExitedWithCode(255),
              "ZERO SUBMATRIX RECORD LENGTH SPECIFIED");
  // stop_run writes its text as given and ends with the same status 255 as the fatal-error exit,
  // so a caller cannot tell the two apart by status.
  EXPECT_EXIT(stop_run(" STOP: a programming error"), testing::ExitedWithCode(255),
              "STOP: a programming error");
}

}  // namespace
