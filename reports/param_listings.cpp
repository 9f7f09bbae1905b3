// The parameter listings: every listed parameter by group (SHOW=PARAMETERS)
// and the parameters changed from their reference values (SHOW=MODIFIED).
#include <algorithm>
#include <string>
#include <string_view>

#include "exec/text/concat.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

// A group of the listing: its heading and its rows, the rows separated by
// "/" and the labels of a row by blanks.
struct Group {
  std::string_view heading, rows;
};

// Adjacent string literals join into one text, so a literal that another follows must end in the
// "/" or blank that parts its last label from the next. Without the "/" after MDHW, the table
// would hold the single label MDHWMAXLMD.
constexpr Group kIntGroups[] = {
    {" ( 1) Hardware Parameters:",
     "MAXCPU NPNODE MAXSMP NUMNOD/MYCPU1 ITPCPU LENVRG MINVRG/ISYNC MAXMD MDHW/"
     "MAXLMD LPAGE MDHOW/MDWHEN MDINIT LCACHE LSTACK/NUMAFL NUMAPR NUMAFX NUMATP/"
     "NUMAPL CUDAFL CUDAPR MAXGPU/ISCOPE MALIGN NOPAGE/IPFN1 IPRN2 MEMSHR MMGLUE/ICOPY MDPADD"},
    {" ( 2) Data Formatting and Output Parameters:",
     "LUINPT LUPR LUDBUG LOGTIM/IPRI IPRA IPRF IPRS/IPRMV IPRVV IPRDV IPRDBG/"
     "NEQPR1 NEQPR2 NROWPG NCOLPG/NCHARI NCHARR NCHARC"},
    {" ( 3) Matrix File Initialization:",
     "MFMAT NEQBLK INSIDE IJSTEP/LENSDF NEQBIO MNGRID KGRID/NEQBV IVSTEP NEQBLO NEQBHI/MAXK/MINDSK"},
    {" ( 4) Matrix Assembly Parameters:", "LOWASM MDATAU LUOK"},
    {" ( 5) Matrix Factoring Parameters:",
     "MPOSDF MZERO NBITSZ NBITSP/NEQSUB IALGOR INVDIA IPOLLD/NUMDLK MINDIM"},
    {" ( 6) Solving Parameters:", "LOWRHS IPBACK LUTRAN"},
    {" ( 7) Multiply Parameters:", "IACCUM MMROW MMCOL MMKA/MMKB"},
    {" ( 8) File Parameters:",
     "INCORE IEXIST IFKEEP IOKIDS/LSECTR LBUFSI LBUFSR LBUFSV/NUMIOQ NUMSTP NUMVOL MBYTES/"
     "IXTEND MAXQIO IOTYPE IOSYNC/IOFCHK IREST NOOPEN IOSIZE/IOWARN"},
    {" ( 9) Error Handling Parameters:", "LUERR IPRERR IERROR NERROR"},
    {" (11) Modification flags:", "IUPDAT MODINT MODR8 MODCHR"},
    {" (12) Output only parameters:",
     "MDUSED IPGSIZ NUMSCG NPIVOT/NUMIOS INCIOS MAXTID MAXSID/IOSTAT INIZYK"},
};

constexpr Group kRealGroup = {" Real Parameters:",
                              "RPIVOT PIVMIN/CONINV ATERMS/AZEROS FZEROS/SAVOPS OPSALN/OPSUNA"};

// Labels that show a parameter of another name.
struct Alias {
  std::string_view label, name;
};
constexpr Alias kAliases[] = {
    {"CUDAFL", "GPUFL"}, {"CUDAPR", "GPUPR"}, {"IPRN2", "IPFN2"}, {"CONINV", "CSAFE"}};

// Only the lookup uses the translated name; the printed label stays as written in the rows. CUDAFL
// prints as CUDAFL with the value of GPUFL, and a label outside kAliases is its own name.
constexpr std::string_view shown_name(std::string_view label) {
  for (const Alias& a : kAliases)
    if (a.label == label) return a.name;
  return label;
}

// The pieces of TEXT between the separators SEP, in order.
template <class F>
constexpr void split(std::string_view text, char sep, F&& f) {
  size_t pos = 0;
  while (pos <= text.size()) {
    // find returns npos when no separator is left, and min turns that into the end of the text.
    // For "MAXK/MINDSK" the pieces end at 4 and 11; pos then becomes 12, past the size of 11, and
    // the loop stops. An empty text still yields one empty piece.
    const size_t end = std::min(text.find(sep, pos), text.size());
    f(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// Runs in the compiler and walks the rows with the same split calls as the printing code. A number
// of 0 means an unknown name, so a misspelt label stops the build, and row_text can use its
// numbers without testing them.
constexpr bool every_label_names_a_parameter() {
  bool ok = true;
  auto check = [&ok](std::string_view rows, bool real) {
    split(rows, '/', [&](std::string_view row) {
      split(row, ' ', [&](std::string_view l) {
        const std::string_view name = shown_name(l);
        ok = ok && (real ? real_param_number(name) : int_param_number(name)) != 0;
      });
    });
  };
  for (const Group& g : kIntGroups) check(g.rows, false);
  check(kRealGroup.rows, true);
  return ok;
}
static_assert(every_label_names_a_parameter(), "a label of the listing names no parameter");

// " (MAXCPU=" followed by the value field and ")".
std::string entry(std::string_view label, const std::string& value) {
  std::string e = " (" + std::string(label);
  // Eight characters hold " (" and a label of six, so the equals signs line up: LUOK becomes "
  // (LUOK  =". A label longer than six would lose its end here.
  e.resize(8, ' ');
  return e + "=" + value + ")";
}

std::string row_text(std::string_view row, bool real) {
  std::string line;
  split(row, ' ', [&](std::string_view l) {
    const std::string_view name = shown_name(l);
    // An integer entry takes 8 + 1 + 10 + 1 = 20 characters and a real one 40, so the longest
    // rows, four integers or two reals, fill 80 columns.
    line += entry(l, real ? fmt::E(rpar(real_param_number(name)), 30, 15)
                          : fmt::I(ipar(int_param_number(name)), 10));
  });
  return line;
}

void write_group(RecordWriter& out, const Group& g, bool real) {
  out.write({g.heading});
  split(g.rows, '/', [&](std::string_view row) { out.write({row_text(row, real)}); });
}

// A character parameter of N characters, unset characters shown as blanks.
std::string char_param(int at, int n) {
  // The length is given, so the stored text needs no terminating null, and the blanks go into this
  // copy only.
  std::string s(chr_at(at), size_t(n));
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// Names lie six characters apart, so callers pass the table start plus 6 * (K - 1): parameter 3
// begins at offset 12.
std::string param_name(int at) { return char_param(at, 6); }

}  // namespace
}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

void zyk__prtzyk_(const int64_t* lu) {
  RecordWriter out(*lu);
  out.write({"", "", " ZYK PARAMETERS:"});
  bool first = true;
  for (const Group& g : kIntGroups) {
    if (!first) out.write({""});
    first = false;
    write_group(out, g, false);
  }
  out.write({""});
  write_group(out, kRealGroup, true);
  out.write({"", " Character Parameters:",
             " (IFMAT =" + fmt::X(2) + char_param(chr::IFMAT, chr::IFMAT_LEN) + ")" +
                 " (RFMAT =" + fmt::X(2) + char_param(chr::RFMAT, chr::RFMAT_LEN) + ")" +
                 " (CFMAT =" + fmt::X(6) + char_param(chr::CFMAT, chr::CFMAT_LEN) + ")"});
}

int64_t zyk__prtmod_(const int64_t* lu) {
  // After start-up the reference is what start-up chose, not the table.
  const bool started = startup_state() >= 5;
  const int iref = started ? i8::END_OF_STARTUP : i8::DEFAULTS;
  const int rref = started ? r8::END_OF_STARTUP : r8::DEFAULTS;
  RecordWriter out(*lu);
  bool listed = false;
  auto list = [&](const std::string& line) {
    // The heading waits for the first difference, so a run with none prints only the closing line,
    // and both loops share one heading.
    if (!listed)
      out.write({"", " ZYK PARAMETERS CHANGED FROM DEFAULT VALUES:",
                 " PARAMETER   DEFAULT VALUE   CURRENT VALUE",
                 " =========   =============   ============="});
    listed = true;
    out.write({line});
  };
  for (const IntParamRow& r : kIntParams) {
    // Parameter numbers start at 1, hence the - 1: parameter 1 is compared with word iref itself.
    const int64_t ref = zyki8_[iref + r.k - 1], cur = ipar(r.k);
    if (cur != ref)
      list(concat(" ", param_name(chr::INAMES + 6 * (r.k - 1)), fmt::I(ref, 19), fmt::I(cur, 16)));
  }
  for (const RealParamRow& r : kRealParams) {
    const double ref = zykr8_[rref + r.k - 1], cur = rpar(r.k);
    // A NaN compares unequal to everything, itself included: it is listed.
    if (!(cur == ref))
      list(concat(" ", param_name(chr::RNAMES + 6 * (r.k - 1)), fmt::E(ref, 19, 5), fmt::E(cur, 16, 5)));
  }
  if (!listed) out.write({"", " All ZYK parameters set to default values"});
  // A flag, not a count: three changed parameters still return 1.
  return listed ? 1 : 0;
}

}  // extern "C"
