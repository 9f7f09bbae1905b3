// Out-of-core product of vector files, one body over real and complex data.
//
// Rows, leading dimensions, striping units and memory sizes are counted in
// entries of the data type (a complex entry is two words); pool indices and
// file offsets in words.
#include "products/vector_product.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <type_traits>
#include <vector>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/vector.hpp"
#include "products/record_pools.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/product_traces.hpp"
#include "exec/text/prtmsg.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::products {
namespace {

// IPRVV bits the product reads.
constexpr int64_t kBanners = 1, kProgress = 2, kTiles = 4, kResult = 8, kCount = 0x400;
// The dashboard's performance function of a vectors-vectors multiply.
constexpr int64_t kPerfFunction = 2;

template <class T>
constexpr bool kComplex = std::is_same_v<T, cplx>;
template <class T>
constexpr int64_t kWpe = kComplex<T> ? 2 : 1;  // words per entry

// How an operand is kept at a point of the plan.
enum class Held { Memory, Placed, Tiled, Open };

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Synchronous transfers of WORDS words between pool index MEM and record
// IREC (LENREC words) of LU from word offset IOFF; 0 or 1.
int64_t read_words(int64_t lu, int64_t irec, int64_t lenrec, int64_t ioff, int64_t mem,
                   int64_t words) {
  const int64_t move = 1, iwait = 1;
  int64_t handle = 0, at = mem;
  return zyk__read3_(&lu, &irec, &lenrec, &ioff, &at, &words, &move, &handle, &iwait);
}
int64_t write_words(int64_t lu, int64_t irec, int64_t lenrec, int64_t ioff, int64_t mem,
                    int64_t words) {
  const int64_t iwait = 1;
  int64_t handle = 0;
  return zyk__write3_(&lu, &irec, &lenrec, &ioff, &mem, &words, &handle, &iwait);
}

// One operand as the product sees it: its file, the rows of its tiles and
// where its data lie once it is held whole.
struct Operand {
  int64_t unit = 0, lenrec = 0;  // lenrec in words
  int64_t len = 0;               // entries per record
  int64_t first = 1, ld = 0;     // first tile row and leading dimension, entries
  Held held = Held::Open;
  int64_t base = 0;  // pool index of its first record (memory) or of its buffer
  std::optional<files::PoolRegion> buf;

  bool whole() const { return held == Held::Memory || held == Held::Placed; }
  bool on_disk() const { return held != Held::Memory; }

  // Reads (WRITE: writes) rows first..first+ld-1 of COUNT records from
  // record REC of LU (this operand's own unit unless given) at pool index
  // MEM, LD entries apart: one transfer of whole records when the tile rows
  // are the whole record, else one per record.
  int64_t transfer(bool write, int64_t lu, int64_t rec, int64_t count, int64_t mem,
                   int64_t wpe) const {
    if (count <= 0) return 0;
    if (ld == len)
      return write ? write_words(lu, rec, lenrec, 0, mem, count * lenrec)
                   : read_words(lu, rec, lenrec, 0, mem, count * lenrec);
    const int64_t ioff = (first - 1) * wpe, words = ld * wpe;
    for (int64_t v = 0; v < count; ++v) {
      const int64_t at = mem + v * words;
      if ((write ? write_words(lu, rec + v, lenrec, ioff, at, words)
                 : read_words(lu, rec + v, lenrec, ioff, at, words)) != 0)
        return 1;
    }
    return 0;
  }
};

// Tile rows on disk: from the striping unit U (entries) below FIRST up to
// the unit above LAST, no further than the record's end.
void tile_rows(Operand& o, int64_t first, int64_t last, int64_t u) {
  if (!o.on_disk()) {
    o.first = 1;
    o.ld = o.len;
    return;
  }
  o.first = (first - 1) / u * u + 1;
  o.ld = std::min(ceil_div(last, u) * u, o.len) - o.first + 1;
}

// The striping unit of a vector file in entries: queues times stripes
// times the sector length.
template <class T>
int64_t striping_unit(const int64_t* lux) {
  const int64_t iqsv = lux[lux::IQSV];
  const int64_t u = (iqsv / 100 + 1) * ((iqsv % 100) / 10 + 1) * ipar(P::LSECTR);
  return std::max<int64_t>(1, u / kWpe<T>);
}

// Ends the read-ahead of A's tiles on every path out of the multiplication,
// before the buffer it reads into is given back.
class ReadAhead {
 public:
  ReadAhead() = default;
  ~ReadAhead() { end(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  void started() { on_ = true; }
  // 0, or 1 when a wait for its reads failed.
  int64_t end() {
    if (!on_) return 0;
    on_ = false;
    return zyk__iocvvv3_();
  }

 private:
  bool on_ = false;
};

// Whole-record transfers of a tiled operand in two halves of its buffer
// taken in turn, the transfer of one half in flight while the other is in
// use: C's column tiles written behind the multiplication, B's read ahead
// of it. A half is used again only once its transfer is over, and every
// return waits for the transfers still in flight before the buffer goes
// back. A finished write's words are handed on to the disk at once, so
// that C, written once, is not left all in the page cache to be written at
// the end.
class Halves {
 public:
  Halves() = default;
  ~Halves() { finish(); }
  Halves(const Halves&) = delete;
  Halves& operator=(const Halves&) = delete;
  // Starts reading (WRITE: writing) COUNT whole records of LENREC words
  // from record REC of LU at pool index MEM, as half HALF; 0 or 1.
  int64_t start(int half, bool write, int64_t lu, int64_t rec, int64_t lenrec, int64_t count,
                int64_t mem) {
    const int64_t ioff = 0, iwait = 0, move = 1;
    Transfer& t = half_[half];
    t = {lu, double((rec - 1) * lenrec + 1), count * lenrec, 0, write};
    int64_t at = mem;
    return write ? zyk__write3_(&lu, &rec, &lenrec, &ioff, &at, &t.words, &t.handle, &iwait)
                 : zyk__read3_(&lu, &rec, &lenrec, &ioff, &at, &t.words, &move, &t.handle, &iwait);
  }
  // Waits for the transfer of half HALF, when one is in flight; 0 or 1.
  int64_t wait(int half) {
    Transfer& t = half_[half];
    if (t.words == 0) return 0;
    const int64_t r = t.handle != 0 ? zyk__wait_(&t.handle) : 0;
    if (r == 0 && t.write) zyk__writeback_(&t.lu, &t.daddr, &t.words);
    t = {};
    return r;
  }
  // Waits for both halves; 0, or 1 when a wait failed.
  int64_t finish() {
    const int64_t first = wait(0);
    return wait(1) != 0 || first != 0 ? 1 : 0;
  }

 private:
  struct Transfer {
    int64_t lu = 0;
    double daddr = 0;
    int64_t words = 0, handle = 0;
    bool write = false;
  };
  Transfer half_[2];
};

// The block side the multiply drivers are given for a C tile of ROWS by
// COLS on MAXCPU workers.
int64_t block_side(int64_t rows, int64_t cols, int64_t maxcpu, int64_t neqblo) {
  return std::max({neqblo, ceil_div(rows, maxcpu), ceil_div(cols, maxcpu)});
}

// The widest column tile up to NT whose blocks the multiply drivers deal
// out evenly: a tile of ROWS rows and at most MAXCPU times the side its rows
// give it keeps that side, and one at most a block wide, or a whole number
// of blocks wide, cuts into blocks of one width (a width of 1.4 blocks would
// give some workers a full block and others a sliver besides, and all wait
// for the slowest).
int64_t even_width(int64_t nt, int64_t rows, int64_t maxcpu, int64_t neqblo) {
  const int64_t side = block_side(rows, 0, maxcpu, neqblo);
  if (nt <= side || nt > maxcpu * side) return nt;
  return nt / side * side;
}

// C += ALPHA op(A) B through the multiply driver with the product's
// settings.
void multiply(int64_t itransa, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
              int64_t lda, const double* b, int64_t ldb, double* c, int64_t ldc,
              const MultiplySettings& settings) {
  parallel_gemm<double>(itransa, opcode::N, m, n, k, alpha, a, lda, b, ldb, 1.0, c, ldc, 'F',
                        settings);
}
void multiply(int64_t itransa, int64_t m, int64_t n, int64_t k, double alpha, const cplx* a,
              int64_t lda, const cplx* b, int64_t ldb, cplx* c, int64_t ldc,
              const MultiplySettings& settings) {
  parallel_gemm<cplx>(itransa, opcode::N, m, n, k, cplx(alpha, 0.0), a, lda, b, ldb,
                      cplx(1.0, 0.0), c, ldc, 'F', settings);
}

// One slice of a tile product split along k: its rows of A and B into its
// own sums.
template <class T>
struct KSlice {
  int64_t itransa, m, n, k;
  double alpha;
  const T* a;
  int64_t lda;
  const T* b;
  int64_t ldb;
  T* c;
  int64_t ldc;
  const MultiplySettings* settings;
};
template <class T>
void slice_task(const KSlice<T>* s) {
  multiply(s->itransa, s->m, s->n, s->k, s->alpha, s->a, s->lda, s->b, s->ldb, s->c, s->ldc,
           *s->settings);
}

// C += ALPHA op(A) B for a tile under the block size of SETTINGS (the NEQBLK
// the multiply driver starts from). A tile that is
// one block runs on one thread in the drivers however long its k: when the
// CPU workers are free, no GPU shares the work and each worker would get at
// least the work of a NEQBLO cube, k is cut into one slice per worker
// instead, slice 1 summed straight into C and the others into their own
// sums, added to C once all are done.
template <class T>
void tile_multiply(int64_t itransa, int64_t m, int64_t n, int64_t k, double alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, int64_t maxcpu,
                   const MultiplySettings& settings) {
  const int64_t block = settings.neqblk, neqblo = std::max<int64_t>(1, ipar(P::NEQBLO));
  const double work = double(m) * double(n) * double(k);
  const double cube = double(neqblo) * double(neqblo) * double(neqblo);
  const int64_t slices = std::min<int64_t>({maxcpu, k, int64_t(work / cube)});
  if (m > block || n > block || slices < 2 || load_relaxed(zykdat_[dat::CPTASKS]) > 0 ||
      ipar(P::MAXGPU) > 0) {
    multiply(itransa, m, n, k, alpha, a, lda, b, ldb, c, ldc, settings);
    return;
  }
  // The slices' own sums and arguments, kept by the calling thread from
  // tile to tile: a call's later tiles allocate nothing.
  static thread_local std::vector<T> sums;
  static thread_local std::vector<KSlice<T>> part;
  sums.assign(size_t((slices - 1) * m * n), T(0.0));
  part.resize(static_cast<size_t>(slices));
  for (int64_t s = 0; s < slices; ++s) {
    const int64_t k0 = k * s / slices, kk = k * (s + 1) / slices - k0;
    const T* as = a + (itransa == 0 ? k0 * lda : k0);
    T* cs = s == 0 ? c : sums.data() + (s - 1) * m * n;
    part[size_t(s)] = {itransa, m,  n,   kk,           alpha,
                       as,      lda, b + k0, ldb, cs, s == 0 ? ldc : m, &settings};
  }
  const int64_t one = 1;
  for (int64_t t = 2; t <= slices; ++t)
    zyk__par_(&t, &one, reinterpret_cast<zyk_task_t>(&slice_task<T>), &part[size_t(t - 1)]);
  zyk__run_();
  slice_task(&part[0]);
  zyk__sync_();
  for (int64_t s = 1; s < slices; ++s)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < m; ++i) c[i + j * ldc] += sums[size_t((s - 1) * m * n + j * m + i)];
}

// A caption line and a window of a tile (ROWS from FIRST_ROW, COLS from
// FIRST_COL) with leading dimension LD; 0 or 1.
template <class T>
int64_t print_tile(const char* caption, int64_t mem, int64_t ld, int64_t first_row, int64_t rows,
                   int64_t first_col, int64_t cols) {
  unit_printf(ipar(P::LUPR), "%s\n", caption);
  const int64_t idtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL;
  const int64_t r2 = first_row + rows - 1, c2 = first_col + cols - 1;
  return zyk__zykprf3_(reinterpret_cast<const double*>(pool_word(mem)), &ld, &idtype, &first_row,
                       &r2, &first_col, &c2);
}

// Clears WORDS words from pool index MEM on the CPU tasks.
void clear_words(int64_t mem, int64_t words) {
  // Region 1 starts at ARRAY(LBASE + 1): the pool from its real base.
  const int64_t one = 1;
  zyk__pclr_(&mem, &one, &words, reinterpret_cast<double*>(pool_word(0)));
}

template <class T>
T* at(int64_t mem) {
  return reinterpret_cast<T*>(pool_word(mem));
}

// The checks on the files, in their order; 0 or 1.
int64_t check_files(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d,
                    int64_t want, int64_t iaccum) {
  if (a[lux::DTYPE] != want || b[lux::DTYPE] != want || c[lux::DTYPE] != want)
    return raise_error(err::VDDIF);
  if (iaccum == 0) return 0;
  if (d[lux::NUMEQ] != c[lux::NUMEQ] || d[lux::NUMVEC] != c[lux::NUMVEC] ||
      files::held_in_memory(d[lux::UNIT]) != files::held_in_memory(c[lux::UNIT]))
    return raise_error(err::VVDIF);
  if (d[lux::DTYPE] != want) return raise_error(err::VDDIF);
  // D is read with C's record length: another length would mix its vectors.
  if (d[lux::LENREC] != c[lux::LENREC]) return raise_error(err::VVDIF);
  return 0;
}

// An empty window: error 21 with the three sizes on the error unit.
int64_t no_work(int64_t m, int64_t n, int64_t k) {
  const int64_t lu = ipar(P::LUERR);
  unit_printf(lu, "\n");
  unit_printf(lu, " ***FATAL ERROR IN ZYK: NO WORK SPECIFIED***\n");
  unit_printf(lu, " In C(M,N)=A(M,K)*B(K,N) the dimensions are:\n");
  unit_printf(lu, " M...=%10lld\n", static_cast<long long>(m));
  unit_printf(lu, " N...=%10lld\n", static_cast<long long>(n));
  unit_printf(lu, " K...=%10lld\n", static_cast<long long>(k));
  return raise_error(err::NOWORK);
}

// Makes C a copy of D outside the window (IACCUM not 0, D another file) or
// all zero, record words beyond NUMEQ included; 0 or 1.
int64_t prepare_outside(const int64_t* c, const int64_t* d, int64_t iaccum) {
  const int64_t lu = c[lux::UNIT], lenrec = c[lux::LENREC], nv = c[lux::NUMVEC];
  if (iaccum != 0) {
    if (d[lux::UNIT] == lu) return 0;
    int64_t target = lu;
    return zyk__iocopy_(&d[lux::UNIT], "", &target, 0);
  }
  if (files::held_in_memory(lu)) {
    std::fill_n(at<double>(files::memory_base(lu)), lenrec * nv, 0.0);
    return 0;
  }
  const int64_t per = std::max<int64_t>(1, std::min(nv, zyk__maxreg_() / std::max<int64_t>(lenrec, 1)));
  const files::PoolRegion zeros(false, per * lenrec, "[0] Records");
  if (zeros.words() < lenrec) return raise_error(err::MEMORY, {zeros.first(), zeros.last(), lenrec, 1});
  const int64_t r = std::min(nv, zeros.words() / lenrec);
  std::fill_n(at<double>(zeros.first()), r * lenrec, 0.0);
  for (int64_t rec = 1; rec <= nv; rec += r)
    if (write_words(lu, rec, lenrec, 0, zeros.first(), std::min(r, nv - rec + 1) * lenrec) != 0)
      return 1;
  return 0;
}

// One product of vector files: its files, window, settings and memory plan,
// and the steps of the algorithm, each a method; every method returns 0 or 1
// (an error raised). What the call holds (the operands' buffers, the
// read-ahead of A, the halves in flight) is given back when the object ends,
// whichever step returned.
template <class T>
class Product {
 public:
  Product(char op, const int64_t* la, const int64_t* lb, const int64_t* lc, const int64_t* ld)
      : op_(op), la_(la), lb_(lb), lc_(lc), ld_(ld) {}
  int64_t run();

 private:
  static constexpr int64_t wpe = kWpe<T>;
  int64_t set_up();
  void operands();
  int64_t memory_plan();
  int64_t place(bool& placed, int64_t f, int64_t fa, int64_t fb, int64_t fc, int64_t ua,
                int64_t ub, int64_t uc);
  int64_t take(Operand& o, int64_t entries, const char* name);
  int64_t cap_ahead(int64_t f) const;
  int64_t gpu_round(int64_t f) const;
  int64_t multiplication();
  int64_t column_tile(int64_t j);
  int64_t a_tile(int64_t v, int64_t count, int64_t r, int64_t& mem);
  void multiply_tile(int64_t mm, int64_t nn, int64_t kk, int64_t amem, int64_t bmem, int64_t cmem,
                     int64_t row, int64_t col, int64_t depth, bool last);
  int64_t read_b(int64_t jb);
  int64_t release(int64_t v);

  // The arguments.
  const char op_;
  const int64_t *la_, *lb_, *lc_, *ld_;
  // The call's settings and window.
  int64_t ipr_ = 0, iaccum_ = 0, want_ = 0, maxgpu_ = 0, ichunk_ = 1, maxcpu_ = 1;
  MultiplySettings settings_{};
  bool ahead_allowed_ = false, trans_ = false;
  int64_t itransa_ = 0;
  double alpha_ = 1.0;
  int64_t i1_ = 0, i2_ = 0, m_ = 0, j1_ = 0, j2_ = 0, n_ = 0, k1_ = 0, k2_ = 0, k_ = 0;
  int64_t mmrow_ = 0, mmcol_ = 0, mmka_ = 0;
  bool all_of_c_ = false;
  int64_t source_ = 0;
  // The operands and the plan.
  Operand a_, b_, c_;
  bool ahead_ = false, c_halves_ = false, b_halves_ = false;
  bool behind_ = false, b_ahead_ = false, b_hint_ = false;
  int64_t avecs_ = 0, mt_ = 0, nt_ = 0, kt_ = 0;
  // The multiplication.
  ReadAhead reader_;
  Halves writer_, b_reader_;
  bool watch_ = false;
  double per_op_ = 0.0, total_ = 0.0;
};

template <class T>
int64_t Product<T>::run() {
  if (set_up() != 0) return 1;
  if (m_ < 1 || n_ < 1 || k_ < 1) return no_work(m_, n_, k_);
  // Outside the window C becomes D's or zero first; then the starting
  // values of the window come from C itself.
  all_of_c_ = i1_ == 1 && i2_ == lc_[lux::NUMEQ] && j1_ == 1 && j2_ == lc_[lux::NUMVEC];
  if (!all_of_c_ && prepare_outside(lc_, ld_, iaccum_) != 0) return 1;
  source_ = all_of_c_ ? ld_[lux::UNIT] : lc_[lux::UNIT];
  operands();
  if (memory_plan() != 0) return 1;
  if (a_.held == Held::Placed) ahead_ = false;
  return multiplication();
}

// The banners, the settings of the multiplies, the checks and the window.
template <class T>
int64_t Product<T>::set_up() {
  ipr_ = ipar(P::IPRVV);
  iaccum_ = ipar(P::IACCUM);
  want_ = kComplex<T> ? dtype::COMPLEX : dtype::REAL;
  if ((ipr_ & kBanners) && zyk__prt11_() != 0) return 1;
  if ((ipr_ & kProgress) && zyk__prt25_() != 0) return 1;

  // With GPUs a zero ICHUNK becomes NCORES (complex: NCORES div 2) and
  // keeps that value after the call. The settings of the multiplies,
  // IJSTEP 1 and IALGOR 0 and the block side of each tile, are passed to
  // each: their parameter words stay as they are.
  maxgpu_ = ipar(P::MAXGPU);
  if (maxgpu_ > 0 && ipar(P::ICHUNK) == 0)
    ipar(P::ICHUNK) = kComplex<T> ? ipar(P::NCORES) / 2 : ipar(P::NCORES);
  settings_ = multiply_settings();
  ichunk_ = std::max<int64_t>(1, settings_.ichunk);
  ahead_allowed_ = ipar(P::IOSYNC) == 0;

  trans_ = op_ != 'N';
  itransa_ = !trans_ ? 0 : (kComplex<T> && op_ == 'C') ? 2 : 1;
  const int64_t ma = trans_ ? la_[lux::NUMVEC] : la_[lux::NUMEQ];
  const int64_t ka = trans_ ? la_[lux::NUMEQ] : la_[lux::NUMVEC];
  if (check_files(la_, lb_, lc_, ld_, want_, iaccum_) != 0) return 1;
  settings_.ijstep = 1;
  settings_.ialgor = 0;
  alpha_ = iaccum_ < 0 ? -1.0 : 1.0;

  // The window.
  mmrow_ = std::max<int64_t>(0, ipar(P::MMROW));
  mmcol_ = std::max<int64_t>(0, ipar(P::MMCOL));
  mmka_ = std::max<int64_t>(0, ipar(P::MMKA));
  const int64_t neqc = lc_[lux::NUMEQ], nvc = lc_[lux::NUMVEC];
  i1_ = mmrow_ + 1, i2_ = std::min(neqc, ma + mmrow_), m_ = i2_ - i1_ + 1;
  j1_ = mmcol_ + 1, j2_ = std::min(nvc, lb_[lux::NUMVEC] + mmcol_), n_ = j2_ - j1_ + 1;
  k1_ = mmka_ + 1, k2_ = std::min(lb_[lux::NUMEQ], ka + mmka_), k_ = k2_ - k1_ + 1;
  if (ipr_ & (kBanners | kProgress)) {
    const char opc[1] = {op_};
    if (zyk__prt69_(opc, &i1_, &i2_, &j1_, &j2_, &k1_, &k2_, &want_, 1) != 0) return 1;
  }
  if ((ipr_ & kProgress) && zyk__prt70_() != 0) return 1;
  return 0;
}

// The operands as the product sees them, C in memory made ready, the tile
// rows on disk and the start values of the plan.
template <class T>
void Product<T>::operands() {
  for (auto [o, l] : {std::pair{&a_, la_}, {&b_, lb_}, {&c_, lc_}}) {
    o->unit = l[lux::UNIT];
    o->lenrec = l[lux::LENREC];
    o->len = o->lenrec / wpe;
    o->held = files::held_in_memory(o->unit) ? Held::Memory : Held::Open;
    if (o->held == Held::Memory) o->base = files::memory_base(o->unit);
  }
  // C held in memory: its window's columns in place, filled from D or
  // cleared.
  tile_rows(c_, i1_, i2_, striping_unit<T>(lc_));
  if (c_.held == Held::Memory) {
    const int64_t col = c_.base + (j1_ - 1) * c_.lenrec, words = n_ * c_.lenrec;
    if (iaccum_ == 0) {
      clear_words(col, words);
    } else if (all_of_c_ && files::memory_base(ld_[lux::UNIT]) != c_.base) {
      const int64_t stride = 1;
      zyk__pvmov_(at<double>(files::memory_base(ld_[lux::UNIT]) + (j1_ - 1) * c_.lenrec), &stride,
                  at<double>(col), &stride, &words);
    }
  }
  tile_rows(b_, k1_, k2_, striping_unit<T>(lb_));
  tile_rows(a_, 1, trans_ ? k_ : m_, striping_unit<T>(la_));
  ahead_ = ahead_allowed_ && a_.on_disk() && a_.ld == a_.len;
  // Under IOSYNC 0 a C tiled in whole records is written behind the
  // multiplication, in two halves of its buffer taken in turn; so is a B
  // tiled in whole records read ahead of it when A is held whole. Their
  // shares per column count twice where the tile sizes are taken from F;
  // both are given up when even one unit of the doubled shares does not
  // fit. With A tiled, halves of B would halve the column tiles and so
  // double the passes over A, and their reads would wait in the I/O queue
  // before A's: B's next tile is instead handed to the system to read into
  // its page cache while this one is multiplied (B's own read then finds
  // it there).
  c_halves_ = ahead_allowed_ && c_.on_disk() && c_.ld == c_.len;
  b_halves_ = ahead_allowed_ && b_.on_disk() && b_.ld == b_.len;
  avecs_ = trans_ ? m_ : k_;  // A's vectors in the window

  // Start values of the tile sizes (0: not chosen yet).
  const bool am = !a_.on_disk(), bm = !b_.on_disk(), cm = !c_.on_disk();
  mt_ = am && cm ? m_ : 0, nt_ = bm && cm ? n_ : 0, kt_ = am && bm ? k_ : 0;
  if (trans_)
    kt_ = k_;
  else
    mt_ = m_;
  maxcpu_ = std::max<int64_t>(1, ipar(P::MAXCPU));
}

// Takes the buffer of WORDS entries for an operand; 0 or error 15.
template <class T>
int64_t Product<T>::take(Operand& o, int64_t entries, const char* name) {
  const int64_t words = entries * wpe;
  o.buf.emplace(false, words, name);
  if (o.buf->words() < words)
    return raise_error(err::MEMORY, {o.buf->first(), o.buf->last(), words, 1});
  o.base = o.buf->first();
  return 0;
}

template <class T>
int64_t Product<T>::cap_ahead(int64_t f) const {
  const int64_t cap = (kComplex<T> ? 65536 : 131072) / a_.ld;
  return std::min(f, std::max(ipar(P::NEQBHI), cap));
}

template <class T>
int64_t Product<T>::gpu_round(int64_t f) const {
  return maxgpu_ > 0 && f >= ichunk_ ? f / ichunk_ * ichunk_ : f;
}

// Each open operand whose window fits in the room F leaves for it is placed
// in memory whole and read (C: filled from its source or cleared).
template <class T>
int64_t Product<T>::place(bool& placed, int64_t f, int64_t fa, int64_t fb, int64_t fc, int64_t ua,
                          int64_t ub, int64_t uc) {
  if (c_.held == Held::Open && c_.ld * n_ <= uc * f + fc) {
    c_.held = Held::Placed;
    placed = true;
    if (b_.whole()) nt_ = n_;
    if (take(c_, c_.ld * n_, "{C}") != 0) return 1;
    if (iaccum_ != 0) {
      if (c_.transfer(false, source_, j1_, n_, c_.base, wpe) != 0) return 1;
    } else {
      clear_words(c_.base, c_.ld * n_ * wpe);
    }
  }
  if (a_.held == Held::Open && a_.ld * avecs_ <= ua * f + fa) {
    a_.held = Held::Placed;
    placed = true;
    ahead_ = false;
    (trans_ ? mt_ : kt_) = avecs_;
    if (take(a_, a_.ld * avecs_, "{A}") != 0) return 1;
    if (a_.transfer(false, a_.unit, 1, avecs_, a_.base, wpe) != 0) return 1;
  }
  if (b_.held == Held::Open && b_.ld * n_ <= ub * f + fb) {
    b_.held = Held::Placed;
    placed = true;
    if (take(b_, b_.ld * n_, "{B}") != 0) return 1;
    if (c_.whole()) nt_ = n_;
    if (b_.transfer(false, b_.unit, 1, n_, b_.base, wpe) != 0) return 1;
  }
  return 0;
}

// The memory plan: the free pool shared among the open operands, one size
// chosen (or one operand placed whole) per round.
template <class T>
int64_t Product<T>::memory_plan() {
  for (;;) {
    const int64_t malign = ipar(P::MALIGN), free = zyk__maxreg_();
    int64_t slack = 0;
    for (const Operand* o : {&a_, &b_, &c_}) slack += o->whole() ? 0 : malign;
    const int64_t twice = ahead_ ? 2 : 1;
    int64_t fa = 0, fb = 0, fc = 0, ua = 0, ub = 0, uc = 0;
    if (a_.held == Held::Open) {
      const int64_t x = trans_ ? mt_ : kt_;
      (x > 0 ? fa : ua) = a_.ld * (x > 0 ? x : 1) * twice;
    }
    if (b_.held == Held::Open) (nt_ > 0 ? fb : ub) = b_.ld * (nt_ > 0 ? nt_ : 1);
    if (c_.held == Held::Open) (nt_ > 0 ? fc : uc) = c_.ld * (nt_ > 0 ? nt_ : 1);
    const int64_t units = ua + ub + uc;
    const double room = double(free - slack) / wpe - double(fa + fb + fc);
    const int64_t f = units == 0 ? 0 : int64_t(std::floor(room / double(units)));
    // The tile sizes' F: B's and C's open shares twice over when their
    // tiles go in two halves.
    const int64_t halved = (b_halves_ && a_.whole() ? ub : 0) + (c_halves_ ? uc : 0);
    int64_t tile_f = f;
    if (halved > 0) {
      tile_f = int64_t(std::floor(room / double(units + halved)));
      if (tile_f < 1) {
        b_halves_ = c_halves_ = false;
        tile_f = f;
      }
    }
    // With no operand left open nothing limits a size still to be chosen:
    // it spans the whole window (the one-tile case).
    const int64_t size = units == 0 ? std::max({m_, n_, k_}) : tile_f;
    bool placed = false;
    if (place(placed, f, fa, fb, fc, ua, ub, uc) != 0) return 1;
    if (placed) continue;
    // A tile size taken from F needs at least one unit of every open share.
    const bool from_f = kt_ == 0 || mt_ == 0 || nt_ == 0;
    if (from_f && size < 1) return raise_error(err::MEMORY, {1, free, units * wpe, want_});
    if (kt_ == 0) {
      // As deep as the pool allows: a deeper tile makes each multiply
      // faster, while the passes over A depend on NT alone. When the
      // column tiles that follow are cut to whole blocks, A's tile takes
      // the words that cut leaves.
      int64_t depth = size;
      if (nt_ == 0 && a_.on_disk() && maxgpu_ == 0 && ahead_) {
        const int64_t per_col = ub + uc + (c_halves_ ? uc : 0);
        const int64_t cols = std::min(n_, even_width(size, m_, maxcpu_, ipar(P::NEQBLO)));
        depth = int64_t(std::floor((room - double(cols * per_col)) / double(ua)));
      }
      kt_ = std::min(k_, gpu_round(depth));
      if (a_.on_disk()) {
        a_.held = Held::Tiled;
        if (take(a_, kt_ * a_.ld * twice, "{A}") != 0) return 1;
      }
      continue;
    }
    if (mt_ == 0) {
      mt_ = ahead_ ? (maxgpu_ > 0 ? ichunk_ : cap_ahead(size)) : gpu_round(size);
      mt_ = std::min(m_, mt_);
      if (a_.on_disk()) {
        a_.held = Held::Tiled;
        if (take(a_, mt_ * a_.ld * twice, "{A}") != 0) return 1;
      }
      continue;
    }
    if (nt_ == 0) {
      // Narrower tiles cost more passes over A: made only when A is held
      // whole or read ahead, where a pass waits for none of its reads.
      const bool even = maxgpu_ == 0 && (a_.whole() || ahead_);
      const int64_t rows = trans_ ? mt_ : m_;
      nt_ = std::min(n_, even ? even_width(size, rows, maxcpu_, ipar(P::NEQBLO)) : gpu_round(size));
    }
    // One column tile needs no second half.
    behind_ = c_halves_ && !c_.whole() && nt_ < n_;
    b_ahead_ = b_halves_ && a_.whole() && !b_.whole() && nt_ < n_;
    b_hint_ = b_halves_ && !a_.whole() && !b_.whole() && nt_ < n_;
    if (!c_.whole()) {
      c_.held = Held::Tiled;
      if (take(c_, c_.ld * nt_ * (behind_ ? 2 : 1), "{C}") != 0) return 1;
    }
    if (!b_.whole()) {
      b_.held = Held::Tiled;
      if (take(b_, b_.ld * nt_ * (b_ahead_ ? 2 : 1), "{B}") != 0) return 1;
    }
    return 0;
  }
}

// The multiplication: the read-aheads started, the column tiles in turn,
// the transfers still in flight waited for and C placed whole written.
template <class T>
int64_t Product<T>::multiplication() {
  // B's first tile is asked for ahead of A's first tiles, being needed
  // first.
  if (b_ahead_ && b_reader_.start(0, false, b_.unit, j1_ - mmcol_, b_.lenrec, nt_, b_.base) != 0)
    return 1;
  const int64_t x = trans_ ? mt_ : kt_;
  if (ahead_) {
    if (zyk__iocvvv1_(la_, &a_.base, &avecs_, &x, &n_, &nt_) != 0) return 1;
    reader_.started();
  }
  watch_ = ipar(P::IWATCH) > 0;
  per_op_ = kComplex<T> ? 8.0 : 2.0;
  if (watch_) {
    const int64_t transposed = trans_ ? 1 : 0, idtype = kComplex<T> ? 2 : 1;
    dashboard_hooks.htmlvvv(&m_, &n_, &k_, &mt_, &nt_, &kt_, &transposed, &idtype);
  }
  for (int64_t j = j1_; j <= j2_; j += nt_)
    if (column_tile(j) != 0) return 1;
  if (reader_.end() != 0 || writer_.finish() != 0 || b_reader_.finish() != 0) return 1;
  if (c_.held == Held::Placed && c_.transfer(true, c_.unit, j1_, n_, c_.base, wpe) != 0) return 1;
  if ((ipr_ & kBanners) && zyk__prt12_() != 0) return 1;
  if (ipr_ & kCount) {
    const int64_t id = kComplex<T> ? rid::cncvvv : rid::rncvvv;
    zyk__prt37_(&total_, &id);
  }
  return 0;
}

// The column tile of C from column J of the window.
template <class T>
int64_t Product<T>::column_tile(int64_t j) {
  const int64_t nn = std::min(j + nt_ - 1, j2_) - j + 1, col_tile = (j - j1_) / nt_ + 1;
  const int half = int((col_tile - 1) % 2);
  if (!trans_) settings_.neqblk = block_side(m_, nn, maxcpu_, ipar(P::NEQBLO));
  // C's tile: columns j.. of the window, rows from cf.
  int64_t ccol = 0;
  if (c_.held == Held::Memory) {
    ccol = c_.base + (j - 1) * c_.lenrec;
  } else if (c_.held == Held::Placed) {
    ccol = c_.base + (j - j1_) * c_.ld * wpe;
  } else {
    // This half's previous column tile is written before it is filled.
    ccol = c_.base + (behind_ ? half : 0) * c_.ld * nt_ * wpe;
    if (writer_.wait(half) != 0) return 1;
    if (iaccum_ != 0) {
      if (c_.transfer(false, source_, j, nn, ccol, wpe) != 0) return 1;
    } else {
      clear_words(ccol, c_.ld * nn * wpe);
    }
  }
  if ((ipr_ & kResult) && iaccum_ != 0 &&
      print_tile<T>(" Array [D] Before Multiply", ccol + (i1_ - c_.first) * wpe, c_.ld, i1_, m_, j,
                    nn) != 0)
    return 1;
  // B's tile: vectors j - MMCOL.., rows from bf.
  const int64_t bvec = j - mmcol_;
  int64_t bcol = 0;
  if (b_.whole()) {
    bcol = b_.base + (bvec - 1) * b_.ld * wpe;
  } else if (b_ahead_) {
    // This tile's read is waited for, and the next tile's started into
    // the other half, whose tile the previous column tile has used.
    bcol = b_.base + half * b_.ld * nt_ * wpe;
    if (b_reader_.wait(half) != 0) return 1;
    const int64_t next = j + nt_, other = b_.base + (1 - half) * b_.ld * nt_ * wpe;
    if (next <= j2_ && b_reader_.start(1 - half, false, b_.unit, next - mmcol_, b_.lenrec,
                                       std::min(next + nt_ - 1, j2_) - next + 1, other) != 0)
      return 1;
  } else {
    bcol = b_.base;
    // Read here unless the column tile before read it ahead of its C.
    if (!(b_hint_ && j > j1_) && read_b(j) != 0) return 1;
  }
  if ((ipr_ & kTiles) &&
      print_tile<T>(" Array [B]", bcol + (k1_ - b_.first) * wpe, b_.ld, k1_, k_, j, nn) != 0)
    return 1;
  // The I/O queue serves its transfers in turn and B's read (synchronous)
  // waits for every one queued before it: with hints, B's next tile is
  // read once this column tile's last multiply is done, before the
  // release of its last A tile queues one more read of A and before this
  // C tile's write is queued.
  const auto next_b = [&]() -> int64_t { return b_hint_ && j + nt_ <= j2_ ? read_b(j + nt_) : 0; };
  if (!trans_) {
    for (int64_t kk = k1_; kk <= k2_; kk += kt_) {
      const int64_t q = std::min(kk + kt_ - 1, k2_) - kk + 1, v = kk - mmka_;
      int64_t amem = 0;
      if (a_tile(v, q, i1_ - mmrow_, amem) != 0) return 1;
      multiply_tile(m_, nn, q, amem, bcol + (kk - b_.first) * wpe, ccol + (i1_ - c_.first) * wpe,
                    1, col_tile, (kk - k1_) / kt_ + 1, kk + kt_ > k2_);
      if (kk + kt_ > k2_ && next_b() != 0) return 1;
      if (release(v) != 0) return 1;
    }
  } else {
    for (int64_t i = i1_; i <= i2_; i += mt_) {
      const int64_t p = std::min(i + mt_ - 1, i2_) - i + 1, v = i - mmrow_;
      int64_t amem = 0;
      if (a_tile(v, p, k1_ - mmka_, amem) != 0) return 1;
      settings_.neqblk = block_side(p, nn, maxcpu_, ipar(P::NEQBLO));
      multiply_tile(p, nn, k_, amem, bcol + (k1_ - b_.first) * wpe, ccol + (i - c_.first) * wpe,
                    (i - i1_) / mt_ + 1, col_tile, 1, i + mt_ > i2_);
      if (i + mt_ > i2_ && next_b() != 0) return 1;
      if (release(v) != 0) return 1;
    }
  }
  if ((ipr_ & kResult) &&
      print_tile<T>(" Array [C] After  Multiply", ccol + (i1_ - c_.first) * wpe, c_.ld, i1_, m_, j,
                    nn) != 0)
    return 1;
  if (c_.held == Held::Tiled) {
    if (behind_ ? writer_.start(half, true, c_.unit, j, c_.lenrec, nn, ccol) != 0
                : c_.transfer(true, c_.unit, j, nn, ccol, wpe) != 0)
      return 1;
  }
  const int64_t last = j + nn - 1;
  if ((ipr_ & kProgress) && zyk__prt26_(&j, &last) != 0) return 1;
  if (ipr_ & kCount) {
    const double step = per_op_ * double(m_) * double(nn) * double(k_);
    total_ += step;
    if (zyk__prt66_(&step, &total_) != 0) return 1;
  }
  return 0;
}

// The A tile from vector V (rows from R): in place, read ahead or read.
template <class T>
int64_t Product<T>::a_tile(int64_t v, int64_t count, int64_t r, int64_t& mem) {
  if (a_.whole()) {
    mem = a_.base + ((v - 1) * a_.ld + (r - 1)) * wpe;
    return 0;
  }
  int64_t buf = a_.base;
  if (ahead_) {
    if (zyk__iocvvv2_("R", &v, &buf, 1) != 0) return 1;
  } else if (a_.transfer(false, a_.unit, v, count, buf, wpe) != 0) {
    return 1;
  }
  mem = buf + (r - 1) * wpe;
  if (ipr_ & kTiles) return print_tile<T>(" Array [A]", mem, a_.ld, r, trans_ ? k_ : m_, v, count);
  return 0;
}

// One multiply, shown on the picture as cell (ROW, COL, DEPTH), done with
// flag 2 when it is the column tile's LAST.
template <class T>
void Product<T>::multiply_tile(int64_t mm, int64_t nn, int64_t kk, int64_t amem, int64_t bmem,
                               int64_t cmem, int64_t row, int64_t col, int64_t depth, bool last) {
  const int64_t started = 0, done = last ? 2 : 1;
  if (watch_) {
    dashboard_hooks.htmlmm(&row, &col, &depth, &started);
    dashboard_hooks.htmlfstart(&kPerfFunction);
  }
  tile_multiply(itransa_, mm, nn, kk, alpha_, at<T>(amem), a_.ld, at<T>(bmem), b_.ld, at<T>(cmem),
                c_.ld, maxcpu_, settings_);
  if (watch_) {
    const double ops = per_op_ * double(mm) * double(nn) * double(kk);
    dashboard_hooks.htmlfend(&ops);
    dashboard_hooks.htmlmm(&row, &col, &depth, &done);
  }
}

// B's column tile from column J into "{B}"; with hints, the tile after it
// is handed to the page cache to be read meanwhile.
template <class T>
int64_t Product<T>::read_b(int64_t jb) {
  const int64_t count = std::min(jb + nt_ - 1, j2_) - jb + 1, next = jb + nt_;
  if (b_.transfer(false, b_.unit, jb - mmcol_, count, b_.base, wpe) != 0) return 1;
  if (b_hint_ && next <= j2_) {
    const double daddr = double((next - mmcol_ - 1) * b_.lenrec + 1);
    const int64_t words = (std::min(next + nt_ - 1, j2_) - next + 1) * b_.lenrec;
    zyk__willneed_(&b_.unit, &daddr, &words);
  }
  return 0;
}

template <class T>
int64_t Product<T>::release(int64_t v) {
  if (!ahead_) return 0;
  int64_t addr = 0;
  return zyk__iocvvv2_("F", &v, &addr, 1);
}

template <class T>
int64_t vector_product(char op, const int64_t* la, const int64_t* lb, const int64_t* lc,
                       const int64_t* ld) {
  return Product<T>(op, la, lb, lc, ld).run();
}

}  // namespace
}  // namespace zyk::products

extern "C" {

void zyk__rncvvv_(const char* op, const int64_t* a, const int64_t* b, const int64_t* c,
                  const int64_t* d, int64_t oplen) {
  zyk::products::vector_product<double>(oplen > 0 ? op[0] : ' ', a, b, c, d);
}

void zyk__cncvvv_(const char* op, const int64_t* a, const int64_t* b, const int64_t* c,
                  const int64_t* d, int64_t oplen) {
  zyk::products::vector_product<zyk::cplx>(oplen > 0 ? op[0] : ' ', a, b, c, d);
}

}  // extern "C"
