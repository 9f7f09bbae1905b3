// Start values that the initialiser gives the shared state blocks, and the
// name tables.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "exec/calls/names.hpp"
#include "tests/saved_state.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

// Runs zyk__inicom_ in its modes and compares the shared blocks with literal positions and values,
// which pins the layout as well as the contents. Integer parameter k lives at zyki8_[511 + k] and
// its default at zyki8_[1072 + k]; the name tables are fixed-width slots in the character blocks.
// Modes 0 and 1 set NOOPEN to 0 and 1, mode 2 leaves the banner alone, and mode 3 touches the file
// tables only. Several tests plant values before a call to tell what it resets from what it keeps,
// so the order of planting and calling matters.
void inicom(int64_t mode) { zyk__inicom_(&mode); }

// The start values that come from the host: MDHW = physical memory / 8,
// MAXMD = MDHW / 2 rounded up to MALIGN, LSTACK at least the default stack
// size of a new thread.
struct HostValues {
  // mdhw and maxmd count 8-byte words, lstack counts bytes.
  int64_t mdhw, maxmd, lstack;
};
HostValues host_values(int64_t page) {
  int64_t memory = 0;
  std::ifstream meminfo("/proc/meminfo");
  // Reads blank-separated tokens until the key, then takes the next token as the number. If the
  // file cannot be read, memory stays 0 and the expected sizes become 0.
  for (std::string key; meminfo >> key;)
    if (key == "MemTotal:" && meminfo >> memory) break;
  // /proc/meminfo gives units of 1024 bytes.
  memory *= 1024;
  pthread_attr_t attr;
  size_t stack = 0;
  // A freshly initialised attribute object carries the default stack size of new threads, which is
  // read back here.
  pthread_attr_init(&attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  const int64_t align = page / 8;
  // memory / 16 is half the memory in words. Adding align - 1 before the division rounds up: with
  // 4096-byte pages align is 512, so 1000 words would become 1511 / 512 * 512 = 1024. The stack
  // has a floor of 2 MiB.
  return {memory / 8, (memory / 16 + align - 1) / align * align, std::max<int64_t>(2097152, int64_t(stack))};
}

// C is a position counted from 1, hence the - 1. The explicit length keeps embedded nulls and
// trailing blanks in the comparison.
std::string chars(const char* block, int c, int n) { return std::string(block + c - 1, n); }

// word indexes the block directly, without the - 1 that chars applies to its positions.
struct WordCase {
  const char* what;
  const int64_t* block;
  int word;
  int64_t expected;
};

class Initialiser : public zyk_test::FreshBlocks {};

TEST_F(Initialiser, IntegerStartValues) {
  inicom(0);
  const int64_t page = sysconf(_SC_PAGESIZE);
  const HostValues host = host_values(page);
  // Page-dependent values are computed from the real page size, so the table holds on hosts with
  // other pages. NSPIN shows the numbering: word 546 is parameter 546 - 511 = 35, so its default
  // is at 1072 + 35. The self-test copies lie 29 words on, 1 to 30 and 22 to 51. The transaction
  // sets fill 2000 words from 1091873 with -1; the word after the last, 1093873, must still be 0,
  // which catches a fill that runs one too far.
  const WordCase cases[] = {
      {"MAXMD", zyki8_, 512, host.maxmd},
      {"MALIGN", zyki8_, 513, page / 8},
      {"MAXLMD", zyki8_, 514, page},
      {"LPAGE", zyki8_, 515, page},
      {"NOPAGE", zyki8_, 516, -1},
      {"IOKIDS", zyki8_, 525, -1},
      {"LSECTR", zyki8_, 526, page / 8},
      {"MDHOW without GPUs", zyki8_, 529, 1},
      {"MDWHEN without NUMA start", zyki8_, 530, 0},
      {"NSPIN", zyki8_, 546, 10000},
      {"MDHW", zyki8_, 547, host.mdhw},
      {"LCACHE", zyki8_, 548, 8192},
      {"LSTACK", zyki8_, 549, host.lstack},
      {"NUMAFL", zyki8_, 550, 1},
      {"NUMAFX", zyki8_, 552, 28},
      {"GPUPCT", zyki8_, 562, 99},
      {"ISCOPE", zyki8_, 566, 64},
      {"IPFN2", zyki8_, 567, -1},
      {"LUINPT", zyki8_, 582, 5},
      {"LUPR", zyki8_, 583, 6},
      {"LUDBUG", zyki8_, 584, 0},
      {"LOGTIM", zyki8_, 585, 11},
      {"IPRDV", zyki8_, 592, 2},
      {"NEQPR2", zyki8_, 595, 2147483647},
      {"NCHARC", zyki8_, 600, 24},
      {"MINPIN", zyki8_, 607, 4096},
      {"NEQBHI", zyki8_, 620, 800},
      {"NEQGPU", zyki8_, 623, 2240},
      {"NBITSZ", zyki8_, 634, 39},
      {"NBITSP", zyki8_, 635, 26},
      {"IOFCHK", zyki8_, 654, 2},
      {"LBUFSR", zyki8_, 656, 16384},
      {"MAXDIO", zyki8_, 666, 2147475456},
      {"IPRERR", zyki8_, 668, 3},
      {"IPGSIZ", zyki8_, 685, page},
      {"INCIOS", zyki8_, 689, 1},
      {"MINDB", zyki8_, 695, 500},
      {"MAXDB", zyki8_, 696, 1000},
      {"MTSIZE", zyki8_, 697, 500},
      {"registration state", zyki8_, 676, 1},
      {"default of NSPIN", zyki8_, 1072 + 35, 10000},
      {"default of LOGTIM", zyki8_, 1072 + 74, 11},
      {"default of IPRERR", zyki8_, 1072 + 157, 3},
      {"current routine", zykdat_, 512, 66},
      {"stack depth", zykdat_, 513, 1},
      {"stack entry 1", zykdat_, 514, 66},
      {"routines called", zykdat_, 969, 1},
      {"first routine called", zykdat_, 972, 66},
      {"calls of ZYKINI", zykdat_, 2773, 1},
      {"MAXMD at last start", zykdat_, 9618, host.maxmd},
      {"queue waited for", zykdat_, 9592, -1},
      {"zykone_ holder", zykdat_, 9621, -1},
      {"record-I/O holder", zykdat_, 9622, -1},
      {"direct-I/O block", zykdat_, 9594, page},
      {"largest transfer", zykdat_, 9595, 2147483648LL - page},
      {"disk alignment", zykdat_, 9596, page},
      {"memory alignment", zykdat_, 9597, page},
      {"page words", zykdat_, 10702, page / 8},
      {"page words copy", zykdat_, 10703, page / 8},
      {"pool size of the run", zykdat_, 6381, host.maxmd},
      {"application name length", zykdat_, 9633, 6},
      {"self-test word 1", zyktst_, 1, 1000},
      {"self-test word 4", zyktst_, 4, 100},
      {"self-test word 22", zyktst_, 22, -8},
      {"self-test copy of word 1", zyktst_, 30, 1000},
      {"self-test copy of word 22", zyktst_, 51, -8},
      {"kind of MODULE", zyktst_, 58, 1},
      {"kind of EQUATIONS", zyktst_, 59, 2},
      {"kind of COMMENT", zyktst_, 86, 0},
      {"kind of WRITE", zyktst_, 98, 0},
      {"transaction set 0", zykfil_, 1091873, -1},
      {"transaction set 1999", zykfil_, 1093872, -1},
      {"pool page file", zykfil_, 1293873, -1},
      {"after the transaction sets", zykfil_, 1093873, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.block[c.word], c.expected) << c.what << " (word " << c.word << ")";
}

TEST_F(Initialiser, DefaultsCopyEveryParameterAndNoopenFollowsMode) {
  inicom(0);
  // Each default sits 561 words after its parameter: MAXMD at 512 has its default at 1073.
  for (int k = 1; k <= kNumIntParams; ++k) EXPECT_EQ(zyki8_[1072 + k], zyki8_[511 + k]) << "parameter " << k;
  EXPECT_EQ(ipar(P::NOOPEN), 0);
  inicom(1);
  EXPECT_EQ(ipar(P::NOOPEN), 1);
}

TEST_F(Initialiser, DerivedMemoryDefaultsFollowNumaAndGpus) {
  struct Case {
    int64_t numafl, maxgpu, mdinit_before;
    int64_t mdhow, mdwhen, mdinit;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 0, 0},  // no NUMA, no GPU
      {0, 2, 5, 3, 0, 5},  // GPUs without NUMA: pinned host memory
      {2, 2, 0, 1, 1, 6},  // NUMA in use: malloc, regions as required
      {2, 0, 9, 1, 1, 6},
  };
  for (const auto& c : cases) {
    // The inputs are set again in each pass because inicom overwrites NUMAFL with 1; without this
    // the next case would see NUMA in use. MDINIT keeps its earlier value with NUMAFL 0, as 5
    // does, and is forced to 6 with NUMAFL 2, even from 9.
    ipar(P::NUMAFL) = c.numafl;
    ipar(P::MAXGPU) = c.maxgpu;
    ipar(P::MDINIT) = c.mdinit_before;
    inicom(2);
    EXPECT_EQ(ipar(P::MDHOW), c.mdhow) << "NUMAFL " << c.numafl << " MAXGPU " << c.maxgpu;
    EXPECT_EQ(ipar(P::MDWHEN), c.mdwhen) << "NUMAFL " << c.numafl;
    EXPECT_EQ(ipar(P::MDINIT), c.mdinit) << "NUMAFL " << c.numafl;
    EXPECT_EQ(ipar(P::NUMAFL), 1) << "the table row sets NUMAFL to 1 whatever NUMA found";
    EXPECT_EQ(ipar(P::MAXGPU), c.maxgpu) << "MAXGPU is kept";
  }
}

TEST_F(Initialiser, RealAndCharacterParameters) {
  inicom(0);
  const struct {
    int word;
    double value;
  } reals[] = {{512, 0.0}, {518, 4.0}, {519, 4.0}, {520, 90.0}, {528, 0.0}};
  for (const auto& r : reals) {
    EXPECT_EQ(zykr8_[r.word], r.value) << "zykr8_ word " << r.word;
    // The defaults of the real parameters follow 51 words later, so word 518 has its default at
    // 569.
    EXPECT_EQ(zykr8_[r.word + 51], r.value) << "default at zykr8_ word " << r.word + 51;
  }
  EXPECT_EQ(chars(zykchr_, 4097, 8), "(I7)    ");
  EXPECT_EQ(chars(zykchr_, 4105, 8), "(E12.4) ");
  EXPECT_EQ(chars(zykchr_, 4113, 24), "(E12.4,1H,,E11.4)       ");
  EXPECT_EQ(chars(zykchr_, 7018, 18), "IFMAT RFMAT CFMAT ");
  // The length 7 is needed: without it the string would end at the null inside the literal.
  EXPECT_EQ(chars(zykchr_, 7066, 7), std::string("ifmat\0 ", 7));
  for (int w = 11947; w <= 11949; ++w) EXPECT_EQ(zykdr8_[w], -1.0) << "CPU share at zykdr8_ word " << w;
  EXPECT_EQ(std::string(dch_at(dch::CUPATH)), "/usr/bin");
  EXPECT_EQ(chars(zykdch_, 4362, 119), std::string(119, ' '));
  EXPECT_EQ(chars(zykdch_, 4097, 128), std::string(128, ' '));
}

TEST_F(Initialiser, ParameterNameTables) {
  inicom(0);
  const struct {
    int k;
    const char* name;
    std::string lower;
  } cases[] = {
      {1, "MAXMD ", std::string("maxmd\0 ", 7)},
      {6, "IPFN1 ", std::string("\0      ", 7)},  // no manual page
      {95, "MAIN_C", std::string("main_c\0", 7)},
      {182, "INIZYK", std::string("\0      ", 7)},
      {187, "BATCH ", std::string("batch\0 ", 7)},
  };
  for (const auto& c : cases) {
    // Upper-case names take six characters, blank-padded. Lower-case ones take seven, with a null
    // after the name and blanks behind it, so a missing name is a null and six blanks. For k = 95
    // the slots begin at 4210 + 564 = 4774 and 5362 + 658 = 6020.
    EXPECT_EQ(chars(zykchr_, 4210 + 6 * (c.k - 1), 6), c.name) << "parameter " << c.k;
    EXPECT_EQ(chars(zykchr_, 5362 + 7 * (c.k - 1), 7), c.lower) << "parameter " << c.k;
  }
  EXPECT_EQ(chars(zykchr_, 4210 + 6 * 160, 6), "      ") << "row 161 has no parameter";
  // Five slots of six characters. Slot 192 ends at 5361, right before the lower-case table at
  // 5362, so a name written past it would damage that table.
  EXPECT_EQ(chars(zykchr_, 4210 + 6 * 187, 30), std::string(30, ' ')) << "slots 188-192";
  EXPECT_EQ(chars(zykchr_, 6706 + 6 * 7, 6), "RTRPCT") << "the table name of RTMPCT";
  EXPECT_EQ(chars(zykchr_, 6706 + 6 * 8, 6), "CSAFE ");
  EXPECT_EQ(chars(zykchr_, 6850 + 7 * 8, 7), std::string("csafe\0 ", 7));
  // Counts the rows without a lower-case name; adding or removing such a row in kIntParams changes
  // the total.
  int lowerless = 0;
  for (const auto& r : kIntParams) lowerless += !r.lower;
  EXPECT_EQ(lowerless, 47);
}

TEST_F(Initialiser, RoutineNameTables) {
  inicom(0);
  const struct {
    int id;
    std::string name;
  } names[] = {
      {1, std::string("RSDI  \0 ", 8)},   {66, std::string("ZYKINI\0 ", 8)},
      {133, std::string("rsublk\0 ", 8)}, {165, std::string("locpro\0 ", 8)},
      {484, std::string("eexit \0 ", 8)}, {485, std::string("      \0 ", 8)},
      {633, std::string("gpuMM \0 ", 8)}, {735, std::string("new003\0 ", 8)},
      {736, std::string("      \0 ", 8)},
  };
  // Slots are eight characters: six of name, a null and a blank. Id 66 starts at 4609 + 528 =
  // 5137. Ids without a routine, such as 485 and 736, still hold six blanks and the null.
  for (const auto& n : names) EXPECT_EQ(chars(zykdch_, 4609 + 8 * n.id, 8), n.name) << "id " << n.id;
  EXPECT_STREQ(routine_name(66), "ZYKINI");
  // The null comes after the sixth character, so an unnamed id reads as six blanks, not as an
  // empty string.
  EXPECT_STREQ(routine_name(736), "      ");
  const struct {
    int id;
    const char* generic;
  } generics[] = {{1, "xxdi"}, {5, "xxdi"}, {72, "zykist"}, {74, "zykist"}, {119, "zykpar"},
                  {120, "zykpin"}, {147, "addpar"}};
  // Variants of one routine share a generic name, as ids 1 and 5 do.
  for (const auto& g : generics) EXPECT_STREQ(dch_at(10497 + 8 * g.id), g.generic) << "id " << g.id;
  EXPECT_EQ(chars(zykdch_, 44681, 12), std::string("Start\0End  \0", 12));
  // Entries are five characters and a null; counted from 0, entry 20 starts at 44681 + 120.
  EXPECT_EQ(chars(zykdch_, 44681 + 6 * 20, 6), std::string("CSYNC\0", 6));
}

TEST_F(Initialiser, BannerOnlyForModesZeroAndOne) {
  // The filler shows whether the banner was written at all. Mode 2 has to be tried first, since
  // mode 0 replaces the filler.
  std::memset(chr_at(chr::BANNER), 'x', chr::BANNER_LEN);
  inicom(2);
  EXPECT_EQ(chars(zykchr_, 4137, 40), std::string(40, 'x'));
  inicom(0);
  EXPECT_EQ(chars(zykchr_, 4137, 40), "ZYK VERSION 12       Built on  5/12/2025");
}

TEST_F(Initialiser, ModeThreeResetsOnlyTheFileTables) {
  inicom(0);
  // Marks on both sides of the boundary: parameters, the call count and a name must survive mode
  // 3, while the file words set after them must return to their start values.
  ipar(P::NSPIN) = 77;
  rpar(R::CSAFE) = 12.5;
  zykdat_[dat::NCALLED] = 9;
  std::memcpy(chr_at(chr::INAMES), "XXXXXX", 6);
  zykfil_[fil::word(fil::TYPE, 3)] = 5;
  zykfil_[fil::TSET_SLOT + 7] = 4;
  zykfr8_[3] = 99.0;
  zykfr8_[4096 + 3] = 12.0;
  inicom(3);
  EXPECT_EQ(ipar(P::NSPIN), 77);
  EXPECT_EQ(rpar(R::CSAFE), 12.5);
  EXPECT_EQ(zykdat_[dat::NCALLED], 9);
  EXPECT_EQ(chars(zykchr_, chr::INAMES, 6), "XXXXXX");
  EXPECT_EQ(zykfil_[fil::word(fil::TYPE, 3)], 0);
  // An unused transaction slot is -1, not 0, so clearing these tables to zero would not be enough.
  EXPECT_EQ(zykfil_[fil::TSET_SLOT + 7], -1);
  EXPECT_EQ(zykfr8_[3], 1.0) << "sequential position back at word 1";
  EXPECT_EQ(zykfr8_[4096 + 3], 0.0);
}

TEST_F(Initialiser, ASecondStartKeepsUserRoutinesTimeoutAndNameLength) {
  inicom(0);
  // These words are planted between two full starts. The user entries, timeout, name length and
  // GPU record must outlive the second start, while the call accounting must not.
  zykdat_[dat::USER_ENTRY] = 1234;
  zykdat_[dat::USER_ENTRY + 14] = 5678;
  zykdat_[dat::TIMEOUT] = 30;
  zykdat_[dat::ANAME_LEN] = 9;
  zykdat_[dat::GPU_RECORDS + 5] = 42;
  zykdat_[dat::CALLS_PARENT + 70] = 3;
  zykdat_[dat::NCALLED] = 4;
  inicom(0);
  EXPECT_EQ(zykdat_[dat::USER_ENTRY], 1234);
  EXPECT_EQ(zykdat_[dat::USER_ENTRY + 14], 5678);
  EXPECT_EQ(zykdat_[dat::TIMEOUT], 30);
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 9);
  EXPECT_EQ(zykdat_[dat::GPU_RECORDS + 5], 42);
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + 70], 0) << "call counts start afresh";
  // Back to 1, not 0, because the start itself records ZYKINI as the first routine called.
  EXPECT_EQ(zykdat_[dat::NCALLED], 1);
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKINI], 1);
}

class Registration : public zyk_test::FreshBlocks {};

TEST_F(Registration, OnlyTheFirstNameOfARunTakesEffect) {
  // A length of 0 is stored as it is, though the name has ten characters.
  zyk__zykkvc_("GridRanger", 0);
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 2);
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 0);
  inicom(0);  // the initialiser's own registration has no effect now
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 2);
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 0);

  // The end of a run clears the parameter words; the next registration counts.
  std::fill(zyki8_ + 512, zyki8_ + 699, 0);
  const char longname[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
  // The registration state is word 676, inside the range 512 to 698 just cleared, so this call
  // counts as a first registration again.
  zyk__zykkvc_(longname, 40);
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 1);
  // The 40 characters given are cut to 33, and the stored length is that of the cut name.
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 33);
  EXPECT_EQ(chars(zykchr_, chr::ANAME, 33), std::string(longname, 33));
}

TEST_F(Registration, AProgramThatNeverRegistersIsNamedZYKlib) {
  // Blanks remove any earlier name. The comparison below then also needs inicom to write the
  // closing null, since blanks would otherwise follow the six letters.
  std::memset(chr_at(chr::ANAME), ' ', chr::ANAME_LEN);
  inicom(0);
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 1);
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 6);
  EXPECT_STREQ(chr_at(chr::ANAME), "ZYKlib");
}

class ParameterTable : public zyk_test::FreshBlocks {};

TEST_F(ParameterTable, RowsAgreeWithTheirWords) {
  EXPECT_EQ(int_param_number("MAXCPU"), 7);
  EXPECT_EQ(ipar_word(int_param_number("MAXCPU")), 518);
  // 0 can mean "not found" because parameter numbers begin at 1.
  EXPECT_EQ(int_param_number("NOSUCH"), 0);
  // Numbers 161 to 168 are a gap in the table, and a lookup there gives a null pointer, so a
  // caller must check before using the row.
  EXPECT_EQ(int_param_row(165), nullptr);
  int previous = 0;
  for (const auto& r : kIntParams) {
    // Strictly rising numbers also rule out duplicates.
    EXPECT_GT(r.k, previous) << r.name;
    EXPECT_FALSE(r.k >= 161 && r.k <= 168) << r.name;
    // A longer name would not fit its six-character slot in the name table.
    EXPECT_LE(r.name.size(), 6u) << r.name;
    // Holds both ways: a row numbered 8 or less must have a restart code, and a later row must
    // not.
    EXPECT_EQ(r.restart != 0, r.k <= 8) << r.name << ": only the first eight rows restart resources";
    previous = r.k;
  }
  EXPECT_EQ(int_param_row(P::MAXCPU)->restart, 3);
  EXPECT_EQ(int_param_row(P::MAXGPU)->restart, 5);
}

}  // namespace
