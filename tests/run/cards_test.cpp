// The parameter card reader: what each kind of card prints on LUPR and
// LUERR, byte for byte, and where the reader stops.
#include <cstdio>

#include "params_fixture.hpp"

namespace zyk::test {
namespace {

using namespace std::string_view_literals;

// Feeds parameter cards to the reader and compares all that it prints with text built by the small
// helpers at the top. The table cases go through one parameterised test, which passes the input to
// cards() and then checks the print unit, the error unit and the error number. The separate tests
// after it look at what the cards leave behind in the parameters and at reading from standard
// input, through zykset_ or zyksetc_. Those redirect stdin to a file and set LUINPT to 5 before
// they start the reader. The unit number is passed in already padded to three characters, as " 23"
// or "  5".
std::string end_of_input(const char* unit) {
  return std::string(" WARNING: ZYKSET ENCOUNTERED AN END-OF-FILE ON INPUT UNIT") + unit +
         "\n          ZYKSET RETURNING TO CALLING PROGRAM.\n"
         "    NOTE: NORMAL EXIT FROM ZYKSET IS TO TYPE THE WORD RETURN.\n";
}
const std::string kEof = end_of_input(" 23");
// This and the other text constants have to stay above kCases: objects at namespace scope in one
// source file are initialised from top to bottom, and the table copies their contents.
const std::string kMaxcpu = " MAXCPU=                   4\n";
const std::string kIfmat = " IFMAT =(I7)    \n";

// The reader prompts once for each line it asks for, the RETURN that ends it included, so two
// cards give prompts(2).
std::string prompts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " ZYKSET>";
  return s;
}
std::string bad_input(const std::string& card) {
  return " WARNING: BAD INPUT TO ZYKSET ON FOLLOWING LINE:\n " + card + "\n DATA IGNORED.\n";
}
// The caller pads the name to six characters, as in "XYZ   ", because the message prints it at
// that fixed width.
std::string bad_name(const std::string& name6) {
  return " WARNING: ZYKSET(" + name6 + ") HAS A BAD NAME: DATA IGNORED.\n";
}

// The input is a string_view so that a case can hold a NUL: with the sv suffix the literal keeps
// its full length, where a plain C string would end at the NUL. The id becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct CardCase {
  const char* id;
  std::string_view input;
  std::string out;  // LUPR
  std::string err;  // LUERR
};

// Every case that does not test the end of input ends with a MAXCPU query
// and RETURN, so that the reader is seen to go on after the card.
const CardCase kCases[] = {
    {"CommentInLowerCaseIsSkipped", "comment NCOLPG=20\nMAXCPU\nRETURN\n", kMaxcpu, ""},
    {"NameAloneIsAQuery", "MAXCPU\nRETURN\n", kMaxcpu, ""},
    {"NameWithEmptyValueIsAQuery", "MAXCPU=\nRETURN\n", kMaxcpu, ""},
    {"LowerCaseQuery", "maxcpu\nRETURN\n", kMaxcpu, ""},
    {"ReturnInLowerCaseEnds", "return\nMAXCPU\n", "", ""},
    {"ReturnWithValueEnds", "RETURN=5\nMAXCPU\n", "", ""},
    {"SevenLetterReturnIsBadInput", "RETURNS\nMAXCPU\nRETURN\n", bad_input("RETURNS") + kMaxcpu,
     ""},
    {"TwoLetterNameIsBadInput", "AB=1\nMAXCPU\nRETURN\n", bad_input("AB=1") + kMaxcpu, ""},
    {"SevenLetterNameIsBadInput", "TOOLONG=1\nMAXCPU\nRETURN\n", bad_input("TOOLONG=1") + kMaxcpu,
     ""},
    {"UnknownName", "XYZ=1\nMAXCPU\nRETURN\n", bad_name("XYZ   ") + kMaxcpu, ""},
    {"NonNumericValueIsBadInput", "NCOLPG=abc\nMAXCPU\nRETURN\n", bad_input("NCOLPG=abc") + kMaxcpu,
     ""},
    {"ValueOutOfRange", "NCOLPG=5\nMAXCPU\nRETURN\n", kMaxcpu,
     " WARNING: ZYKIST(NCOLPG,         5) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"GpucpuWithoutColonIsBadInput", "GPUCPU=1,2\nMAXCPU\nRETURN\n",
     bad_input("GPUCPU=1,2") + kMaxcpu, ""},
    {"IomaskWithoutColonIsBadInput", "IOMASK=4\nMAXCPU\nRETURN\n", bad_input("IOMASK=4") + kMaxcpu,
     ""},
    {"GpucpuListIsStartUpOnly", "GPUCPU=1,2:3\nMAXCPU\nRETURN\n", kMaxcpu,
     " WARNING: ZYKIST(GPUCPU,         1,         2:         3) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"IomaskListIsStartUpOnly", "IOMASK=1:2\nMAXCPU\nRETURN\n", kMaxcpu,
     " WARNING: ZYKIST(IOMASK,         1:         2) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"ListWhereOneValueIsAllowed", "NCOLPG=20,30\nMAXCPU\nRETURN\n",
     bad_input("NCOLPG=20,30") + kMaxcpu, ""},
    {"BlankCardIsEmpty", "   \nMAXCPU\nRETURN\n",
     " WARNING: BAD INPUT TO ZYKSET.\n IF YOU WANT TO END, TYPE THE LETTERS RETURN\n" + kMaxcpu,
     ""},
    {"OneCharacterCardIsEmpty", "X\nMAXCPU\nRETURN\n",
     " WARNING: BAD INPUT TO ZYKSET.\n IF YOU WANT TO END, TYPE THE LETTERS RETURN\n" + kMaxcpu,
     ""},
    // The card is the text before a NUL; the next line is the next card.
    {"NulEndsTheCardText", "MAXCPU\0X\nIFMAT\nRETURN\n"sv, kMaxcpu + kIfmat, ""},
    {"EndOfInput", "MAXCPU\n", kMaxcpu + kEof, ""},
    {"EmptyInput", "", kEof, ""},
    {"NoNameRowIsUnknownToTheReader", "INVDIA=1\nMAXSMP\nINIZYK=2\nRETURN\n",
     bad_name("INVDIA") + bad_name("MAXSMP") + bad_name("INIZYK"), ""},
    {"ReadOnlyNameRefusedAsBadName", "MDHW=5\nRETURN\n", "",
     " WARNING: ZYKIST(MDHW  ,         5) HAS A BAD NAME: DATA IGNORED.\n"},
    {"ReadOnlyValueRefusedAsBadValue", "NCPUHW=5\nMAIN_C=1\nRETURN\n", "",
     " WARNING: ZYKIST(NCPUHW,         5) HAS A BAD VALUE: DATA IGNORED.\n"
     " WARNING: ZYKIST(MAIN_C,         1) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"ReadOnlyNamesCanBeRead", "NUMNOD\nMDHW\n RETURN\nRETURN\n",
     " NUMNOD=                   0\n MDHW  =             4194304\n" + bad_input(" RETURN"), ""},
    {"SetOnlyNamesAskedFor", "RESET\nPRINT\nRETURN\n", "",
     " WARNING: ZYKIGT(RESET ,VALUE) HAS A BAD NAME: DATA IGNORED.\n"
     " WARNING: ZYKIGT(PRINT ,VALUE) HAS A BAD NAME: DATA IGNORED.\n"},
    {"NocoreAskedForIsABadValue", "NOCORE\nRETURN\n", "",
     " WARNING: ZYKIST(NOCORE,         0) HAS A BAD VALUE: DATA IGNORED.\n"},
    // The reader reads no value for MAXFLP: the dispatcher sees 0.
    {"MaxflpIsNeverSet", "MAXFLP=5\nMAXFLP\nRETURN\n", " MAXFLP=                   0\n",
     " WARNING: ZYKIST(MAXFLP,         0) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"MemptrIsNotANameForSetting", "MEMPTR=1\nRETURN\n", bad_name("MEMPTR"), ""},
    {"LockedNameIsABadName", "MINVRG=5\nLTMRAM=5\nRETURN\n", "",
     " WARNING: ZYKIST(MINVRG,         5) HAS A BAD NAME: DATA IGNORED.\n"
     " WARNING: ZYKIST(LTMRAM,         0) HAS A BAD NAME: DATA IGNORED.\n"},
    {"PrintUnitMustBeOpen", "LUPR=100\nLUPR=17\nRETURN\n", "",
     " WARNING: ZYKIST(LUPR  ,       100) HAS A BAD VALUE: DATA IGNORED.\n"
     " WARNING: ZYKIST(LUPR  ,        17) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"RealQuery", "CSAFE\nrmmpct\nRETURN\n",
     " CSAFE = 0.900000000000000E+02\n RMMPCT= 0.400000000000000E+01\n", ""},
    {"RealReadOnly", "DIAMAX=1.0\nMAXCPU\nRETURN\n", kMaxcpu,
     " WARNING: ZYKRST(DIAMAX, 0.100000000000000E+01) HAS A BAD VALUE:\n"
     " PARAMETER IS READ ONLY.  DATA IGNORED.\n"},
    {"RealOutOfRange", "RMMPCT=100.5\nRETURN\n", "",
     " WARNING: ZYKRST(RMMPCT, 0.100500000000000E+03) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"RealTableNameIsNotTheName", "RTRPCT=5\nRETURN\n", bad_name("RTRPCT"), ""},
    {"BadRealIsBadInput", "CSAFE=1.5.5\nRETURN\n", bad_input("CSAFE=1.5.5"), ""},
    {"CharacterQuery", "IFMAT\nCFMAT\nRETURN\n", kIfmat + " CFMAT =(E12.4,1H,,E11.4)       \n",
     ""},
    {"CharacterBadValue", "IFMAT=(10X,I10)\nRETURN\n", "",
     " WARNING: ZYKCST(IFMAT ,(10X,I10)) HAS A BAD VALUE: DATA IGNORED.\n"},
    {"KeyIsNotReadable", "KEY\nRETURN\n", bad_name("KEY   "), ""},
    {"ShowOfNoReport", "SHOW=GPUCPU\nSHOW=nothing\nSHOW=GPU\nRETURN\n",
     bad_name("SHOW  ") + bad_name("SHOW  ") + bad_name("SHOW  "), ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CardCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.id; }

class Cards : public ParamsTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(Cards, PrintExactly) {
  const CardCase& c = GetParam();
  // This call runs the reader, so it must come before the checks of err() and NERROR.
  EXPECT_EQ(cards(c.input), c.out);
  EXPECT_EQ(err(), c.err);
  EXPECT_EQ(ipar(P::NERROR), 0) << "a refused card never sets an error number";
}

INSTANTIATE_TEST_SUITE_P(Each, Cards, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

// Every report name is taken (no warning); the routine stack's report shows
// that the cards reach the reports themselves.
TEST_F(ParamsTest, ShowRunsEveryReport) {
  const std::string out =
      cards("SHOW=PARAMETERS\nSHOW=modified\nSHOW=FILES\nSHOW=ZYKDISK\nSHOW=MEMORY\nSHOW=CALLS\n"
            "SHOW=PROBLEM\nSHOW=SEMAPHORES\nSHOW=STACK\nSHOW=SEMHISTORY\nSHOW=MALLOC\nSHOW=LIBRARIES\n"
            "SHOW=IOQUEUE\nSHOW=USAGE\nSHOW=PLACEMENT\nSHOW=PLACEMENTSUMMARY\nSHOW=MKLENV\nRETURN\n");
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_NE(out.find(" ZYK subroutine stack for traced subroutines"), std::string::npos) << out;
  EXPECT_EQ(err(), "");
  EXPECT_EQ(ipar(P::NERROR), 0);
}

// The end-of-run reports answer their cards, in the order of the cards.
TEST_F(ParamsTest, ShowCardsPrintTheRunReports) {
  const std::string out = cards("SHOW=PARAMETERS\nSHOW=MODIFIED\nSHOW=FILES\nSHOW=CALLS\nSHOW=PROBLEM\nRETURN\n");
  // Each search starts where the last heading was found, so a heading printed too early is not
  // found and the test fails. This is how the order of the cards is checked.
  size_t at = 0;
  for (const char* heading :
       {"\n ZYK PARAMETERS:\n ( 1) Hardware Parameters:\n",
        "\n Character Parameters:\n (IFMAT =  (I7)    ) (RFMAT =  (E12.4) )",
        // The fixture's own print units were set after start-up.
        "\n ZYK PARAMETERS CHANGED FROM DEFAULT VALUES:\n", "\n LUPR                    6", "\n S T A T U S     O F     O P E N     F I L E S\n",
        "\n  S U M M A R Y     O F     Z Y K     S U B R O U T I N E S     U S E D\n",
        "\n  Times are for parent and include subordinate routines.\n",
        "\n Maximum Problem Size Parameters\n"}) {
    const size_t found = out.find(heading, at);
    // It has to be an ASSERT: with npos as the next starting point the later searches would fail
    // as well and hide the first missing heading.
    ASSERT_NE(found, std::string::npos) << heading << " after " << at << " in\n" << out;
    at = found;
  }
  EXPECT_EQ(err(), "");
}

TEST_F(ParamsTest, CardsChangeParametersAndRefusalsLeaveThem) {
  // NCOLPG=5 is out of range and abc is no number, so the 20 from the first card stays. The
  // lower-case name is accepted, the blank after the equals sign is skipped, 2.5D1 is read with
  // its Fortran exponent as 25.0, and +5 is read as 5.0.
  cards("NCOLPG=20\nipri=0\nNCOLPG=5\nNCOLPG=abc\nRMMPCT= 2.5D1\nCSAFE=+5\nRETURN\n");
  EXPECT_EQ(ipar(P::NCOLPG), 20);
  EXPECT_EQ(ipar(P::IPRI), 0);
  EXPECT_EQ(rpar(R::RMMPCT), 25.0);
  EXPECT_EQ(rpar(R::CSAFE), 5.0);
}

TEST_F(ParamsTest, OnlyTheFirstEightCharactersAreUpperCased) {
  // The eight characters are counted from the start of the card. "CUPATH=/" is exactly eight long,
  // so the rest of the path keeps its case. In "ANAME=Solver" just "So" lies within them, yet the
  // whole value ends in capitals, as it also does when zykcst_ sets ANAME.
  cards("ANAME=Solver\nCUPATH=/opt/Cuda\nRETURN\n");
  EXPECT_EQ(char_param("ANAME", 8), "SOLVER  ");
  EXPECT_EQ(char_param("CUPATH", 10), "/opt/Cuda ");
}

TEST_F(ParamsTest, ErrorNameAndCardTextAreKeptForTheErrorReport) {
  // The last card wins: RETURN=1 replaces what the refused NCOLPG=5 left. Its name is kept padded
  // to eight characters, NAME_LEN is the 8 characters of the card, and CURNAME holds the card with
  // its value.
  cards("NCOLPG=5\nRETURN=1\n");
  EXPECT_EQ(std::string(dch_at(dch::ERROR_NAME), 8), "RETURN  ");
  EXPECT_EQ(zykdat_[dat::NAME_LEN], 8);
  EXPECT_EQ(std::string(dch_at(dch::CURNAME), 10), "RETURN=1  ");
}

TEST_F(ParamsTest, LongCardIsCutAtEightyCharacters) {
  const std::string value(100, '1');
  EXPECT_EQ(cards("ANAME=" + value + "\nRETURN\n"), "");
  // "ANAME=" takes 6 of the 80 characters, so 74 of the 100 digits are left to be tried and
  // printed.
  EXPECT_EQ(err(), " WARNING: ZYKCST(ANAME ," + value.substr(0, 74) +
                       ") HAS A BAD VALUE: DATA IGNORED.\n");
}

TEST_F(ParamsTest, EmptyCardEndsTheReaderOfTheDemonstrationProgram) {
  // With this word at 2 an empty card counts as RETURN. The NCOLPG=20 after it is not read, and
  // the parameter keeps its start-up value of 80.
  zyki8_[i8::REGISTRATION] = 2;
  EXPECT_EQ(cards("\nNCOLPG=20\nRETURN\n"), " Nothing entered to ZYKSET: \"RETURN\" assumed.\n\n");
  EXPECT_EQ(ipar(P::NCOLPG), 80);
}

TEST_F(ParamsTest, PromptWhenCardsComeFromStandardInput) {
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before freopen opens it for reading.
  std::ofstream(path("cards")) << "NCOLPG=20\nRETURN\n";
  ASSERT_NE(std::freopen(path("cards").c_str(), "r", stdin), nullptr);
  // Unit 5 is standard input, which now reads the file. The redirection outlasts the test, so each
  // test that needs stdin reopens it for itself.
  ipar(P::LUINPT) = 5;
  zykset_();
  EXPECT_EQ(out(), prompts(2));
  EXPECT_EQ(ipar(P::NCOLPG), 20);
}

TEST_F(ParamsTest, LineReaderOfACProgram) {
  // After zyksetc_ every zykset_ reads standard input through the line
  // reader; its own bad-name and bad-input lines are left out.
  std::ofstream(path("cards")) << "XYZ=1\nAB=1\nNCOLPG=5\nNCOLPG=20\nRETURN\nNCOLPG=30\n";
  ASSERT_NE(std::freopen(path("cards").c_str(), "r", stdin), nullptr);
  ipar(P::LUINPT) = 5;
  // The call reads as far as RETURN, which makes five prompts. XYZ=1 and AB=1 leave no message,
  // NCOLPG=5 gets its warning from the set call, and NCOLPG=20 is taken.
  zyksetc_();
  EXPECT_EQ(ipar(P::MAIN_C), 1);
  EXPECT_EQ(ipar(P::NCOLPG), 20);
  EXPECT_EQ(out(), prompts(5));
  EXPECT_EQ(err(), " WARNING: ZYKIST(NCOLPG,         5) HAS A BAD VALUE: DATA IGNORED.\n");
  // The second call goes on where the first stopped. It reads NCOLPG=30, prompts again and meets
  // the end of the file, hence two prompts and the message for unit 5.
  zykset_();
  EXPECT_EQ(ipar(P::NCOLPG), 30);
  EXPECT_EQ(out(), prompts(2) + end_of_input("  5"));
}

TEST_F(ParamsTest, LineReaderReadsTheCardAfterANul) {
  // The sv suffix matters here too: without it the file would end at the NUL. The X behind the NUL
  // belongs to the first line and is dropped, so there are three prompts, for MAXCPU, IFMAT and
  // RETURN.
  std::ofstream(path("cards")) << "MAXCPU\0X\nIFMAT\nRETURN\n"sv;
  ASSERT_NE(std::freopen(path("cards").c_str(), "r", stdin), nullptr);
  ipar(P::LUINPT) = 5;
  zyksetc_();
  EXPECT_EQ(out(), " ZYKSET>" + kMaxcpu + " ZYKSET>" + kIfmat + " ZYKSET>");
  EXPECT_EQ(err(), "");
}

TEST_F(ParamsTest, BatchRunReadsOneLineAndAppliesNothing) {
  std::ofstream(path("cards")) << "NCOLPG=20\nNCOLPG=30\nRETURN\n";
  ASSERT_NE(std::freopen(path("cards").c_str(), "r", stdin), nullptr);
  ipar(P::BATCH) = 1;
  // In a batch run this call takes NCOLPG=20 from the input and drops it, so the value stays 80.
  zyksetc_();
  EXPECT_EQ(ipar(P::NCOLPG), 80);
  ipar(P::BATCH) = 0;
  // With BATCH off again the reader goes on at the second line. The 30 shows that the batch call
  // had left that line unread.
  zykset_();
  EXPECT_EQ(ipar(P::NCOLPG), 30);
}

TEST_F(ParamsTest, UnitThatCannotBeReadEndsTheReader) {
  // A read from this unit fails, which the reader reports as bad input and then as the end of the
  // input. The 21 in the expected text is this unit's number.
  ipar(P::LUINPT) = kOutUnit;  // open for writing only
  zykset_();
  const std::string printed = out();
  EXPECT_NE(printed.find(" WARNING: BAD INPUT TO ZYKSET.\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("END-OF-FILE ON INPUT UNIT 21"), std::string::npos) << printed;
}

}  // namespace
}  // namespace zyk::test
