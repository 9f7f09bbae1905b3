// The entry-parameter trace: the user routine the library was last entered
// at and the arguments of that call as its entry echoed them, with dumps of
// the attribute lists it was given. Lines go to the print unit given, list
// dumps to the error unit.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/memory/pool.hpp"
#include "io/store/file_util.hpp"
#include "files/ftype.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "files/list_dumps.hpp"
#include "reports/run_reports.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::report {
namespace {

constexpr int64_t kCallsPage = 11;
constexpr std::string_view kNoValue = "VALUE NOT AVAILABLE";

// The trace of one call: the argument echo (slot i is zykdat_ word
// ARG_ECHO + i, the call's i-th argument from 0) and the records it writes.
class Trace {
 public:
  explicit Trace(int64_t lu) : out_(lu) {}

  int64_t arg(int i) const { return zykdat_[dat::ARG_ECHO + i]; }

  void write(std::string_view record) { out_.write({record}); }
  // 5X, the label text, then the value field.
  void line(std::string_view label, const std::string& field) {
    write(fmt::X(5) + std::string(label) + field);
  }
  void value(std::string_view label, int64_t v, int width = 10) { line(label, fmt::I(v, width)); }

  // The list or array whose word offset is in slot I, nullptr when absent.
  const int64_t* list(int i) const {
    const int64_t off = arg(i);
    return off == 0 ? nullptr : reinterpret_cast<const int64_t*>(pool_word(off));
  }
  const double* reals(int i) const {
    const int64_t off = arg(i);
    return off == 0 ? nullptr
                    : reinterpret_cast<const double*>(reinterpret_cast<char*>(zykmem_[mem::RBASE]) +
                                                      8 * off);
  }
  // A list in use: given, and its first word (its unit) set.
  bool in_use(int i) const { return list(i) != nullptr && list(i)[0] != 0; }

  // Dumps of the list at slot I (nothing when it is absent).
  void matrix(std::string_view label, int i) const { matrix_at(label, list(i)); }
  void vector(std::string_view label, int i) const {
    if (const int64_t* l = list(i)) {
      const int64_t len = int64_t(label.size());
      zyk__prtlux_(label.data(), l, &len);
    }
  }
  void table(int i, int64_t n) const {
    if (const int64_t* l = list(i)) zyk__prtlus_(l, &n);
  }
  static void matrix_at(std::string_view label, const int64_t* l) {
    if (l == nullptr) return;
    const int64_t len = int64_t(label.size());
    zyk__prtlua_(label.data(), l, &len);
  }

  // N characters of the 128-character text field at AT, never more than the
  // field holds: the current-name field (a card, a character value) by
  // default.
  static std::string_view echoed_text(int64_t n, int at = dch::CURNAME) {
    return {dch_at(at), size_t(std::clamp<int64_t>(n, 0, dch::FIELD_LEN))};
  }
  // The file name of an open call, with its length in slot I: the entries
  // leave it in the file-name field of the error reports.
  void file_name(int i) {
    line("FILE NAME.............................=", std::string(echoed_text(arg(i), dch::FILENAME)));
  }

 private:
  RecordWriter out_;
};

// The record group of an id without a trace.
void no_entry(Trace& t, int64_t id) {
  t.write("");
  t.write(" ZYK SUBROUTINE PRTSUB DOES NOT HAVE AN ENTRY FOR" + fmt::I(id, 10));
  t.write(" NO TRACEBACK ATTEMPTED.");
}

constexpr std::string_view kVectorsToMultiply = "NUMBER OF VECTORS TO MULTIPLY.........=";
constexpr std::string_view kEquations = "NUMBER OF EQUATIONS...................=";
constexpr std::string_view kSubmatrixFiles = "NUMBER OF SUBMATRIX FILES.............=";
constexpr std::string_view kLeadingDim = "LEADING DIMENSION OF ARRAY A..........=";
constexpr std::string_view kFiveBlanks = "     ";

// The X, Y and IACCUM lines of the general vector multiplies.
void xy_counts(Trace& t, int x, int y) {
  t.value("NUMBER OF X VECTORS TO MULTIPLY.......=", t.arg(x));
  t.value("NUMBER OF Y VECTORS TO MULTIPLY.......=", t.arg(y));
  t.value("ZYK PARAMETER IACCUM..................=", ipar(P::IACCUM));
}

// The echoed parameter name (8 characters kept, 6 shown).
void label_line(Trace& t) {
  t.line("LABEL.................................=", std::string(dch_at(dch::ERROR_NAME), 6));
}

// The unit and file address lines of the record calls; ADDRESS is the file
// address field.
void record_call(Trace& t, double address, int64_t memory, int64_t words) {
  t.value("ZYK UNIT NUMBER.......................=", t.arg(0), 20);
  t.line("FILE ADDRESS (WORDS)..................=", fmt::F(address, 21, 0));
  t.value("MAIN MEMORY ADDRESS (WORDS)...........=", memory, 20);
  t.value("NUMBER OF WORDS TO TRANSFER...........=", words, 20);
}

// The file address in slot 1: the integer itself, or for the 8-byte
// variants the real it points to.
double file_address(const Trace& t, bool real) {
  if (!real) return double(t.arg(1));
  const double* r = t.reals(1);
  return r ? *r : 0.0;
}

// The sequential record calls: the file address is the unit's current one.
void sequential_record_call(Trace& t, int) {
  const int64_t u = t.arg(0);
  record_call(t, io::unit_in_range(u) ? fr8_at(fr8::SEQPOS, int(u)) : 0.0, t.arg(1), t.arg(2));
}

// Assemble and factor (ids 23-27).
void assemble_factor(Trace& t, int id) {
  const int64_t nmat = t.arg(2), nsub = t.arg(4);
  t.value("NUMBER OF INITIALIZATION MATRICES.....=", nmat);
  t.value(kSubmatrixFiles, nsub);
  t.value("CALL USER SUBROUTINE......(0=NO,1=YES)=", ipar(P::MDATAU));
  t.value("SAVE ASSEMBLED MATRIX.....(0=NO,1=YES)=", t.in_use(5) ? 1 : 0);
  t.value("FACTOR....................(0=NO,1=YES)=", t.in_use(6) ? 1 : 0);
  const bool complex = id >= rid::CSDAF;
  const double* scale = t.reals(1);
  const int64_t* first = t.list(0);
  for (int64_t j = 1; j <= nmat; ++j) {
    if (scale != nullptr) {
      t.value("INITIALIZATION MATRIX NUMBER..........=", j);
      const std::string v = complex ? fmt::E(scale[2 * (j - 1)], 12, 4) + "," +
                                          fmt::E(scale[2 * (j - 1) + 1], 11, 4)
                                    : fmt::E(scale[j - 1], 12, 4);
      t.line("SCALE FACTOR..........................=", v);
    }
    if (first != nullptr) Trace::matrix_at("INITIALIZATION", first + lua::WORDS * (j - 1));
  }
  if (nsub > 0) t.table(3, nsub);
  if (t.in_use(5)) t.matrix("UNFACTORED", 5);
  if (t.in_use(6)) t.matrix("FACTORED", 6);
  if (t.arg(9) >= 1) {
    t.vector("INPUT", 7);
    t.vector("OUTPUT", 8);
  }
}

// The general multiply (id 65): K in slot 6 tells the kind of operands.
void general_multiply(Trace& t, int) {
  const int64_t k = t.arg(6);
  if (k >= 1 && k <= 4) {
    t.vector(" OUTPUT VECTOR {C} ", 0);
    if (t.arg(2) != 0) t.vector(" INPUT VECTOR {D} ", 1);
  } else if (k == 5) {
    t.matrix(" OUTPUT MATRIX [C] ", 0);
    if (t.arg(2) != 0) t.matrix(" INPUT MATRIX [D] ", 1);
  }
  t.value("IACCUM................................=", t.arg(2));
  const int64_t* transa = t.list(3);
  t.line("TRANSA................................=",
         std::string(1, transa ? *reinterpret_cast<const char*>(transa) : ' '));
  if (k == 1)
    t.matrix(" INPUT MATRIX [A] ", 4);
  else if (k == 2)
    t.table(4, 1);
  else if (k >= 3 && k <= 5)
    t.vector(" INPUT VECTOR {A} ", 4);
  t.vector(" INPUT VECTOR {B} ", 5);
}

// The copy (id 131): each list dumped by the kind of file it describes.
void copy_lists(Trace& t, int) {
  struct Side {
    int slot;
    std::string_view label, word_label;
  };
  // The copy's echo is (input list, name length, output list).
  constexpr Side kSides[] = {{0, "INPUT", "LUA("}, {2, "OUTPUT", "LUB("}};
  for (const Side& s : kSides) {
    const int64_t* l = t.list(s.slot);
    if (l == nullptr) continue;
    int64_t kind, dtype, rows, cols;
    zyk__ftype_(l, &kind, &dtype, &rows, &cols);
    if (kind == fkind::MATRIX) {
      t.matrix(s.label, s.slot);
    } else if (kind == fkind::VECTOR) {
      t.vector(s.label, s.slot);
    } else if (kind == fkind::SUBMATRIX) {
      t.table(s.slot, 1);
    } else {
      // Not a library file: the 25 words of the list on the print unit.
      RecordWriter pr(print_unit());
      pr.write({""});
      for (int w = 0; w < lua::WORDS; ++w)
        pr.write({fmt::X(5) + std::string(s.word_label) + fmt::I(w + 1, 2) + ")=" + fmt::I(l[w], 12)});
    }
  }
}

using Family = void (*)(Trace&, int id);

struct FamilyRow {
  int first, last;
  Family lines;
};

// The lines and dumps of each family of user routines, in the order shown.
constexpr FamilyRow kFamilies[] = {
    {rid::RSDI, rid::CNDI,
     [](Trace& t, int) {
       t.value(kEquations, t.arg(1));
       t.file_name(2);
       t.matrix("OUTPUT", 3);
     }},
    {rid::RSDA, rid::CNDA,
     [](Trace& t, int) {
       t.value(kSubmatrixFiles, t.arg(1));
       if (t.arg(1) > 0) t.table(0, t.arg(1));
       t.matrix("OUTPUT", 2);
     }},
    {rid::RSDAV, rid::CSDAV,
     [](Trace& t, int) {
       t.value(kSubmatrixFiles, t.arg(1));
       if (t.arg(1) > 0) t.table(0, t.arg(1));
       t.vector(" OUTPUT", 2);
     }},
    {rid::RSDANN, rid::CNDANN,
     [](Trace& t, int) {
       t.value(kLeadingDim, t.arg(1));
       t.value(kEquations, t.arg(2));
       t.matrix("OUTPUT", 3);
     }},
    {rid::RSDF, rid::CNDF,
     [](Trace& t, int) {
       t.matrix("INPUT", 0);
       t.matrix("OUTPUT", 1);
       if (t.arg(4) > 0) {
         t.vector("INPUT", 2);
         t.vector("OUTPUT", 3);
       }
       t.write("");
       t.value("# VECTORS REDUCED DURING FACTORING....=", t.arg(4));
     }},
    {rid::RSDAF, rid::CNDAF, assemble_factor},
    {rid::RSDEX, rid::CNDEX,
     [](Trace& t, int) {
       t.matrix("INPUT", 0);
       t.value(kLeadingDim, t.arg(2));
       t.value(kEquations, t.arg(3));
     }},
    {rid::RSDS, rid::CNDS,
     [](Trace& t, int) {
       t.matrix(kFiveBlanks, 0);
       if (t.arg(4) == 0) t.vector("RIGHT-HAND-SIDES", 1);
       t.vector("SOLUTION", 2);
       t.write("");
       t.value("NUMBER OF RIGHT-HAND-SIDE VECTORS.....=", t.arg(3));
       t.value("SKIP FORWARD REDUCTION....(0=NO,1=YES)=", t.arg(4));
     }},
    {rid::RSDMVM, rid::CNDMVM,
     [](Trace& t, int) {
       t.matrix(kFiveBlanks, 0);
       t.vector("INPUT", 1);
       t.vector("OUTPUT", 2);
       t.value(kVectorsToMultiply, t.arg(3));
     }},
    {rid::RSDSVM, rid::CSDSVM,
     [](Trace& t, int) {
       t.table(0, t.arg(1));
       t.vector("INPUT", 2);
       t.vector("OUTPUT", 3);
       t.value(kVectorsToMultiply, t.arg(4));
     }},
    {rid::RNDVMM, rid::CNDVMM,
     [](Trace& t, int) {
       t.vector(" X-VECTORS", 0);
       t.vector(" Y-VECTORS", 2);
       if (ipar(P::IACCUM) != 0) t.vector(" Z-VECTORS", 5);
       xy_counts(t, 3, 4);
     }},
    {rid::RSDVVM, rid::CNDVVM,
     [](Trace& t, int id) {
       t.vector(" X-VECTORS", 0);
       t.vector(" Y-VECTORS", 1);
       if (id == rid::RNDVVM || id == rid::CNDVVM)
         xy_counts(t, 3, 4);
       else
         t.value(kVectorsToMultiply, t.arg(3));
     }},
    {rid::RSDDVM, rid::CNDDVM,
     [](Trace& t, int id) {
       t.vector(" X-VECTORS", 0);
       if (id == rid::RNDDVM || id == rid::CNDDVM) {
         t.vector(" Y-VECTORS", 2);
         t.vector(" DIAGONALS", 1);
         xy_counts(t, 4, 5);
       } else {
         t.vector(" DIAGONALS", 1);
         t.value(kVectorsToMultiply, t.arg(3));
       }
     }},
    {rid::RSDWTP, rid::RNDWTP,
     [](Trace& t, int id) {
       const int n = id == rid::RSDWTP ? 4 : 5;  // the packed form has no C
       t.value("DIMENSION N IN B(N,M) AND D(N,N)....=", t.arg(n));
       t.value("DIMENSION M IN B(N,M)...............=", t.arg(n + 1));
     }},
    {rid::ZYKMM, rid::ZYKMM, general_multiply},
    {rid::ZYKINI, rid::ZYKINI, [](Trace&, int) {}},
    {rid::ZYKBW, rid::ZYKBW, [](Trace&, int) {}},
    {rid::ZYKEND, rid::ZYKTIM, [](Trace&, int) {}},
    {rid::ZYKSET, rid::ZYKSET,
     [](Trace& t, int) {
       if (zykdat_[dat::NAME_LEN] > 0)
         t.line("INPUT LINE............................=",
                std::string(Trace::echoed_text(zykdat_[dat::NAME_LEN])));
     }},
    {rid::ZYKIST, rid::ZYKIGT,
     [](Trace& t, int) {
       label_line(t);
       t.value("VALUE.................................=", zykdat_[dat::NAME_LEN], 15);
     }},
    {rid::ZYKRST, rid::ZYKRGT,
     [](Trace& t, int) {
       label_line(t);
       t.line("VALUE.................................=", fmt::E(zykdr8_[dr8::ECHO_REAL], 22, 15));
     }},
    {rid::ZYKCST, rid::ZYKCGT,
     [](Trace& t, int) {
       label_line(t);
       int64_t n = zykdat_[dat::NAME_LEN];
       if (n == 0) {
         std::memcpy(dch_at(dch::CURNAME), kNoValue.data(), kNoValue.size());
         n = int64_t(kNoValue.size());
       }
       t.line("VALUE.................................=", std::string(Trace::echoed_text(n)));
     }},
    {rid::ZYKIMG, rid::ZYKCMR,
     [](Trace& t, int) {
       t.value("REFERENCE ADDRESS.....................=", t.arg(0), 15);
       t.value("STARTING LOCATION.....................=", t.arg(1), 15);
       t.value("LENGTH OF MEMORY REQUESTED............=", t.arg(2), 15);
     }},
    {rid::ZYKOV, rid::ZYKOV2,
     [](Trace& t, int id) {
       t.value(kEquations, t.arg(0));
       t.value("DATA TYPE (1=REAL, 2=COMPLEX).........=", t.arg(1));
       t.value("NUMBER OF VECTORS.....................=", t.arg(2));
       if (id == rid::ZYKOV) {
         t.file_name(3);
         t.vector(" OUTPUT", 4);
       } else {
         t.value("LEADING DIMENSION OF VECTOR ARRAY.....=", t.arg(4));
         t.vector("OUTPUT", 5);
       }
     }},
    {rid::ZYKCV, rid::ZYKCV, [](Trace& t, int) { t.vector("INPUT", 0); }},
    {rid::ZYKOS, rid::ZYKOS,
     [](Trace& t, int) {
       t.value("REAL RECORD LENGTH (WORDS)............=", t.arg(0));
       t.value("INTEGER RECORD LENGTH (WORDS).........=", t.arg(1));
       t.value("VECTOR  RECORD LENGTH (WORDS).........=", t.arg(2));
       t.value("NUMBER OF VECTORS.....................=", t.arg(3));
       t.value("NUMBER OF RECORDS.....................=", t.arg(4));
       t.file_name(5);
       t.table(6, 1);
     }},
    {rid::ZYKCS, rid::ZYKCS, [](Trace& t, int) { t.table(0, 1); }},
    {rid::ZYKOM, rid::ZYKOM,
     [](Trace& t, int) {
       t.file_name(1);
       t.matrix("INPUT", 0);
     }},
    {rid::ZYKCM, rid::ZYKCM, [](Trace& t, int) { t.matrix("INPUT", 0); }},
    {rid::ZYKEEK, rid::ZYKEK8,
     [](Trace& t, int id) {
       t.value("ZYK UNIT NUMBER.......................=", t.arg(0), 20);
       t.line("REQUESTED FILE ADDRESS.........(WORDS)=",
              fmt::F(file_address(t, id == rid::ZYKEK8), 21, 0));
     }},
    {rid::ZYKRED, rid::ZYKRD8,
     [](Trace& t, int id) { record_call(t, file_address(t, id == rid::ZYKRD8), t.arg(2), t.arg(3)); }},
    {rid::ZYKWRT, rid::ZYKWR8,
     [](Trace& t, int id) { record_call(t, file_address(t, id == rid::ZYKWR8), t.arg(2), t.arg(3)); }},
    {rid::ZYKSRD, rid::ZYKSRD, sequential_record_call},
    {rid::ZYKSWR, rid::ZYKSWR, sequential_record_call},
    {rid::ZYKROW, rid::ZYKCOL,
     [](Trace& t, int) {
       t.value("EQUATION NUMBER.......................=", t.arg(0));
       t.matrix("OUTPUT", 2);
     }},
    {rid::ZYKPUT, rid::ZYKGET,
     [](Trace& t, int) {
       t.value("NUMBER OF ROWS........................=", t.arg(1));
       t.value("NUMBER OF COLUMNS.....................=", t.arg(2));
       t.value("STARTING ROW NUMBER...................=", t.arg(3));
       t.value("STARTING COLUMN NUMBER................=", t.arg(4));
       t.value("LEADING DIMENSION OF ARRAY............=", t.arg(6));
       // A vector list leaves its second word 0; a matrix list has its diagonal unit there.
       if (const int64_t* l = t.list(0)) {
         if (l[lua::DUNIT] != 0)
           t.matrix("MATRIX", 0);
         else
           t.vector("VECTOR", 0);
       }
     }},
    {rid::ZYKPRV, rid::ZYKPRV,
     [](Trace& t, int) {
       t.vector(" INPUT", 0);
       t.value("FIRST VECTOR TO PRINT.................=", t.arg(1));
       t.value("NUMBER OF VECTORS TO PRINT............=", t.arg(2));
     }},
    {rid::ZYKPRF, rid::ZYKPRF,
     [](Trace& t, int) {
       t.value("NUMBER OF ROWS........................=", t.arg(1));
       t.value("NUMBER OF COLUMNS.....................=", t.arg(2));
       t.value("SYMMETRY (1=SYMMETRIC, 2=NONSYMMETRIC)=", t.arg(3));
       t.value("DATA TYPE (1=REAL, 2=COMPLEX).........=", t.arg(4));
     }},
    {rid::ZYKPRM, rid::ZYKPRM, [](Trace& t, int) { t.matrix(" ", 0); }},
    {rid::ZYKPF, rid::ZYKPF,
     [](Trace& t, int) {
       t.table(0, t.arg(1));
       t.value(kSubmatrixFiles, t.arg(1));
       t.value("MAXIMUM NUMBER OF EQUATIONS...........=", t.arg(3));
       t.value("ACTUAL  NUMBER OF EQUATIONS...........=", t.arg(5));
     }},
    {rid::ZYKWF, rid::ZYKWF,
     [](Trace& t, int) {
       t.table(0, 1);
       t.value("MAXIMUM NUMBER OF EQUATIONS...........=", t.arg(2));
       t.value("ACTUAL  NUMBER OF EQUATIONS...........=", t.arg(4));
     }},
    {rid::ZYKPAR, rid::ZYKPAR,
     [](Trace& t, int) {
       t.value("NUMARG................................=", t.arg(0));
       t.value("FUNCTION ADDRESS......................=", t.arg(1));
       // The echo holds the first eight arguments.
       for (int i = 1; i <= std::min<int64_t>(t.arg(0), 8); ++i)
         t.value("ARGUMENT(" + fmt::I(i, 2) + ")......................=", t.arg(1 + i));
     }},
    {rid::ZYKCPY, rid::ZYKCPY, copy_lists},
    {rid::ZYKVAN, rid::ZYKVAN,
     [](Trace& t, int) {
       t.vector(" X-VECTORS", 0);
       t.vector(" Y-VECTORS", 2);
       t.write("");
       t.value("SCALE FACTOR IALPHA...................=", t.arg(1));
       t.value("NORM NUMBER...........................=", t.arg(3));
       t.value("OPTION................................=", t.arg(5));
     }},
};

const FamilyRow* family_of(int64_t id) {
  for (const FamilyRow& f : kFamilies)
    if (id >= f.first && id <= f.last) return &f;
  return nullptr;
}

}  // namespace

void entry_trace(int64_t lu) {
  Trace t(lu);
  const int64_t id = zykdat_[dat::CUR_ROUTINE];
  if (id < 1 || id > rid::LAST_INTERNAL) {
    no_entry(t, id);
    return;
  }
  std::string name = routine_name(int(id));
  name.resize(6, ' ');
  t.write("");
  t.write("");
  t.write(" ZYK ENTERED AT SUBROUTINE " + name);
  if (ipar(P::NERROR) != err::ALIGN) {  // a misaligned argument: no arguments shown
    t.write("");
    t.write(" ACTUAL PARAMETERS FOR SUBROUTINE " + name + " ARE:");
    if (const FamilyRow* f = family_of(id))
      f->lines(t, int(id));
    else
      no_entry(t, id);
  }
  if (ipar(P::IWATCH) > 0) {
    const int64_t page = kCallsPage, urgency = 0;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

}  // namespace zyk::report
