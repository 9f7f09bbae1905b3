// The trace of the block-size selection: integers right-aligned in 12
// columns after their labels unless a line says otherwise.
#include <cmath>
#include <string>

#include "files/block_size.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk::blocking {
namespace {

// Turns the progress of one block-size selection into text lines on the print unit. The public
// methods format their arguments and pass them down: value joins a label and a number and hands
// the text to line, the one place that writes. The switch on_ is the only state and line tests it,
// so methods without a test of their own stay silent too. Nothing here enforces an order of calls;
// the report reads in the order the caller makes them.
constexpr int kWidth = 12;

// The parameters of the start report, in their order; 0 stands for A.
constexpr int kAvail = 0;
struct Listed {
  std::string_view label;
  int k;
};
// No P:: index listed here may equal kAvail, or its row would print the available words instead of
// the parameter.
constexpr Listed kParams[] = {
    {"    MFMAT  =", P::MFMAT},  {"    NEQBLK =", P::NEQBLK}, {"    NEQBLO =", P::NEQBLO},
    {"    NEQBHI =", P::NEQBHI}, {"    NEQBIO =", P::NEQBIO}, {"    NEQBV  =", P::NEQBV},
    {"    LSECTR =", P::LSECTR}, {"    NUMIOQ =", P::NUMIOQ}, {"    NUMSTP =", P::NUMSTP},
    {"    MAXCPU =", P::MAXCPU}, {"    IALGOR =", P::IALGOR}, {"    LBUFSI =", P::LBUFSI},
    {"    LBUFSR =", P::LBUFSR}, {"    INCORE =", P::INCORE}, {"    MAXMD  =", P::MAXMD},
    {"    MDLEFT =", kAvail},    {"    LPAGE  =", P::LPAGE},  {"    NUMNOD =", P::NUMNOD},
    {"    MAXLMD =", P::MAXLMD}, {"    MINDSK =", P::MINDSK},
};
constexpr Listed kGpuParams[] = {
    {"    MAXGPU =", P::MAXGPU},
    {"    ICHUNK =", P::ICHUNK},
    {"    NUMSM  =", P::NUMSM},
    {"    IWARP  =", P::IWARP},
};

}  // namespace

// The explicit length is needed because a string_view need not end in a zero byte. The text is
// passed as an argument, not as the format, so a percent sign in it prints literally.
void Trace::line(std::string_view text) const {
  if (on_) unit_printf(print_unit(), "%.*s\n", int(text.size()), text.data());
}

// Tested here as well as in line, so that no string is built when the trace is off.
void Trace::value(std::string_view label, int64_t v) const {
  if (on_) line(std::string(label) + fmt::I(v, kWidth));
}

void Trace::start(const Request& rq, int64_t avail) const {
  if (!on_) return;
  line("");
  line(" ZYKBLK starting to compute blocking parameters:");
  line(" The initial values are:");
  line(" INPUT PARAMETERS:");
  value("    NUMEQ  =", rq.n);
  value("    IAVGBW =", rq.iavgbw);
  value("    NUMRHS =", rq.nrhs);
  value("    IDTYPE =", rq.idtype);
  value("    ISTYPE =", rq.istype);
  value("    IOPT   =", rq.iopt);
  line("");
  line(" ZYK PARAMETERS:");
  // The parameters are read at the time of the call, so the report shows what ipar holds at that
  // moment.
  for (const Listed& p : kParams) value(p.label, p.k == kAvail ? avail : ipar(p.k));
  line("");
  line(" ZYK GPU PARAMETERS:");
  for (const Listed& p : kGpuParams) value(p.label, ipar(p.k));
  line("");
}

void Trace::lsectr_raised(int64_t lsectr) const {
  line("    LSECTR =" + fmt::I(lsectr, kWidth) + " for minimum value.");
}

void Trace::rounding(int64_t lround) const {
  line("Records will be rounded by" + fmt::I(lround, kWidth) + " REAL*8 words.");
  line("");
}

// With the trace on, g.chunks must not be 0, as it divides g.n below; the early return skips that
// division when off.
void Trace::gpu_bound(const GpuBound& g) const {
  if (!on_) return;
  // M is the smallest device memory of the GPUs in use, in bytes, and c the
  // chunk: the diagonal factor bound sqrt(c^2 + M) - c, the triangular solve
  // bound sqrt(4c^2 + M) - 2c and, for the multiply, the largest square tile
  // n with n^2 + 4cn words within M bytes; each for all GPUs together.
  const double c = double(g.ichunk), m = double(g.memgpu);
  const auto diagonal = int64_t(std::sqrt(c * c + m) - c);
  const auto triangle = int64_t(std::sqrt(4 * c * c + m) - 2 * c);
  // The division by 8 turns bytes into words. With c = 3 and 512 bytes, sqrt(64 + 36) - 6 gives n
  // = 4, and 4*4 + 4*3*4 = 64 words fill the memory exactly.
  const auto multiply = int64_t(std::sqrt(double(g.memgpu / 8) + 4 * c * c) - 2 * c);
  // A remainder of 0 means the last chunk is full. With chunks = 300, n = 1000 leaves 100
  // equations and 200 unused, while n = 900 gives 300 and 0.
  const int64_t last = g.n % g.chunks == 0 ? g.chunks : g.n % g.chunks;
  line(" GPU block selection parameters:");
  value(" Number of equations......=", g.n);
  value(" Number of GPUs...........=", g.maxgpu);
  value(" Chunk size...............=", g.ichunk);
  value(" ICHUNK * MAXGPU..........=", g.chunks);
  value(" Equations in last chunk..=", last);
  value(" Not used  in last chunk..=", g.chunks - last);
  // Each bound was cut to an integer before this product, so 4.9 per GPU on 3 GPUs prints 12, not
  // 14.
  value(" Diagonal factor max......=", g.maxgpu * diagonal);
  value(" Triangle Solve max.......=", g.maxgpu * triangle);
  value(" Matrix Multiply max......=", g.maxgpu * multiply);
  value(" Host Memory max..........=", g.host);
  value(" Selected & Rounded max...=", g.selected);
}

void Trace::chunk(int64_t k, int64_t nlast, int64_t nleft) const {
  line(" NEQBIO=" + fmt::I(k, 6) + ", NLAST=" + fmt::I(nlast, 6) + ", NLEFT=" + fmt::I(nleft, 6));
}

void Trace::result(int64_t neqbio, int64_t neqblk, int64_t lenrlu) const {
  value(" NEQBIO............... =", neqbio);
  value(" NEQBLK................=", neqblk);
  value(" LENRLU................=", lenrlu);
}

void Trace::neqbd(int64_t neqbd) const { value(" NEQBD.................=", neqbd); }

// The headings match the field widths of search_row: 6 + 5 * 9 = 51 columns, then 11 and 9 for the
// ratios. A width changed in one must change in the other.
void Trace::search_header() const {
  line(std::string(51, ' ') + "     MEMORY    EQUA.");
  line(" LOOP    NEQBIO   NEQBLK   NSCALE   NUMSMP   NUMSEG      RATIO    RATIO");
  line("======   ======   ======   ======   ======   ======   ========   ======");
}

void Trace::search_row(int64_t i, int64_t neqbio, int64_t neqblk, int64_t nscale, int64_t numsmp,
                       int64_t numseg, double memory_ratio, double equation_ratio) const {
  if (!on_) return;
  line(fmt::I(i, 6) + fmt::I(neqbio, 9) + fmt::I(neqblk, 9) + fmt::I(nscale, 9) +
       fmt::I(numsmp, 9) + fmt::I(numseg, 9) + fmt::F(memory_ratio, 11, 3) +
       fmt::F(equation_ratio, 9, 3));
}

void Trace::kernel_blocking(int64_t neqblk) const {
  line("    NEQBLK =" + fmt::I(neqblk, kWidth) + " due to size of low level kernels.");
}

void Trace::computed(bool profile, int64_t neqblk, int64_t neqbio, int64_t lenrlu) const {
  line(" ZYKBLK computed the following values:");
  value("    NEQBLK =", neqblk);
  // For a profile the report ends with NEQBLK, and the other two arguments are ignored.
  if (profile) return;
  value("    NEQBIO =", neqbio);
  value("    LENRLU =", lenrlu);
}

// Only prints; it raises no error and returns no status, so the caller must signal the failure
// itself.
void Trace::failure() const {
  line(" Fatal Error in ZYKBLK");
  line(" ZYK could not select the block size");
}

}  // namespace zyk::blocking
