// Vector file times a small dense array, in passes of R rows of every
// vector: one body over real and complex data.
#include "products/vector_matrix.hpp"

#include <algorithm>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::products {
namespace {

using cplx = std::complex<double>;

// IPRMV bits the product reads.
constexpr int64_t kBanners = 1, kProgress = 2, kPrintX = 4, kPrintF = 8, kPrintY = 0x20,
                  kCount = 0x400;
// Codes passed as the last argument of print_piece. The same stretch of memory is printed twice in
// an accumulating pass: under kCaptionZ before the multiply, when it holds the values to be added
// to, and under kCaptionY afterwards.
constexpr int64_t kCaptionX = 11, kCaptionY = 12, kCaptionZ = 14;

template <class T>
constexpr bool kComplex = std::is_same_v<T, cplx>;
template <class T>
constexpr int64_t kWpe = kComplex<T> ? 2 : 1;  // words per entry

// The checks before any buffer is taken; 0 or 1.
int64_t check_files(const int64_t* lux, const int64_t* luy, int64_t k, int64_t n,
                    const int64_t* luz, int64_t want, int64_t iaccum) {
  if (startup_state() == 6) return raise_error(err::ZYKINI);
  if (lux[lux::DTYPE] != want) return raise_error(err::VDDIF);
  // A file may hold more vectors than asked for: the product uses the first K of X and the first N
  // of Y and Z.
  if (lux[lux::NUMVEC] < k) return raise_error(err::VVDIF);
  if (luy[lux::NUMEQ] != lux[lux::NUMEQ]) return raise_error(err::VVDIF);
  if (luy[lux::DTYPE] != want) return raise_error(err::VDDIF);
  if (luy[lux::NUMVEC] < n) return raise_error(err::VVDIF);
  // LUZ may be null when nothing is accumulated, so this return has to stay ahead of the first
  // access to it.
  if (iaccum == 0) return 0;
  if (luz[lux::NUMEQ] != lux[lux::NUMEQ]) return raise_error(err::VVDIF);
  if (luz[lux::DTYPE] != want) return raise_error(err::VDDIF);
  if (luz[lux::NUMVEC] < n) return raise_error(err::VVDIF);
  // vector_matrix chooses how to bring Z in from the storage of Y alone, and takes memory_base of
  // Z's unit when Y is in memory, so both must be held the same way.
  if (files::held_in_memory(luz[lux::UNIT]) != files::held_in_memory(luy[lux::UNIT]))
    return raise_error(err::VVDIF);
  // {Z} is read with the record length of {Y}: another length would mix
  // its vectors.
  if (luz[lux::LENREC] != luy[lux::LENREC]) return raise_error(err::VVDIF);
  return 0;
}

// WORDS words between pool offset MEM and unit LU at record IREC (LENREC
// words) and word offset IOFF of it, synchronously; 0 or 1.
int64_t read_words(int64_t lu, int64_t irec, int64_t lenrec, int64_t ioff, int64_t mem,
                   int64_t words) {
  const int64_t move = 1, iwait = 1;
  // Because the call waits for the transfer, the handle and the copy of the address can be locals
  // that end with this function.
  int64_t handle = 0, at = mem;
  return zyk__read3_(&lu, &irec, &lenrec, &ioff, &at, &words, &move, &handle, &iwait);
}
int64_t write_words(int64_t lu, int64_t irec, int64_t lenrec, int64_t ioff, int64_t mem,
                    int64_t words) {
  const int64_t iwait = 1;
  int64_t handle = 0;
  return zyk__write3_(&lu, &irec, &lenrec, &ioff, &mem, &words, &handle, &iwait);
}

// Spin mode around a multiply when ISYNC is 1 and there are other CPU tasks.
class SpinAround {
 public:
  // The decision is kept in on_, so the destructor stops exactly what the constructor started,
  // even if ISYNC or MAXCPU changes in between.
  SpinAround() : on_(ipar(P::ISYNC) == 1 && ipar(P::MAXCPU) > 1) {
    if (on_) zyk__spin_();
  }
  ~SpinAround() {
    if (on_) zyk__stop_();
  }
  // A copy would call zyk__stop_ a second time for one zyk__spin_.
  SpinAround(const SpinAround&) = delete;
  SpinAround& operator=(const SpinAround&) = delete;

 private:
  bool on_;
};

void multiply(int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
              const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
  const int64_t zero = 0;
  zyk__rsgemm_(&zero, &zero, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, "F");
}
// The complex overload widens ALPHA and BETA with a zero imaginary part, so vector_matrix can keep
// both as plain doubles for either entry type.
void multiply(int64_t m, int64_t n, int64_t k, double alpha, const cplx* a, int64_t lda,
              const cplx* b, int64_t ldb, double beta, cplx* c, int64_t ldc) {
  const int64_t zero = 0;
  const cplx al(alpha, 0.0), be(beta, 0.0);
  zyk__csgemm_(&zero, &zero, &m, &n, &k, &al, a, &lda, b, &ldb, &be, c, &ldc, "F");
}

// V points at row FIRST_ROW of the full vectors, and LD fixes the last row number of the array:
// FIRST_ROW 513 with LD 512 gives 1024. ROWS is 0 for a piece that lies wholly beyond the
// equations.
template <class T>
int64_t print_piece(const T* v, int64_t ld, int64_t first_row, int64_t count, int64_t rows,
                    int64_t cap) {
  const int64_t idtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL, one = 1;
  const int64_t last_row = first_row + ld - 1;
  return zyk__prtvec_(reinterpret_cast<const double*>(v), &idtype, &first_row, &last_row, &one,
                      &count, &rows, &cap);
}

template <class T>
T* entries(int64_t offset) {
  return reinterpret_cast<T*>(pool_word(offset));
}

// Runs the checks, fixes the rows per pass R, takes the buffers and then loops over the rows of Y.
// A file on disk is held whole in its buffer when its record fits in R rows, otherwise it is
// streamed piece by piece. The result is 0, or 1 at the first failure; pieces of Y written by then
// stay written.
template <class T>
int64_t vector_matrix(const int64_t* lux, const T* f, const int64_t* luy, int64_t k, int64_t n,
                      const int64_t* luz) {
  constexpr int64_t wpe = kWpe<T>;
  const int64_t ipr = ipar(P::IPRMV), iaccum = ipar(P::IACCUM);
  if ((ipr & kBanners) && zyk__prt53_() != 0) return 1;
  if ((ipr & kProgress) && zyk__prt55_() != 0) return 1;
  // The numbers are argument positions in the user entry: LUX 1, LUY 3, LUZ 6. This test must
  // precede check_files, which reads the lists directly.
  if (lux == nullptr || luy == nullptr || (iaccum != 0 && luz == nullptr))
    return files::missing_list({lux == nullptr ? 1 : luy == nullptr ? 3 : 6});
  if (check_files(lux, luy, k, n, luz, kComplex<T> ? dtype::COMPLEX : dtype::REAL, iaccum) != 0)
    return 1;
  // The lists against their files.
  if (files::check_vector_list(lux, {1}) != 0 || files::check_vector_list(luy, {3}) != 0 ||
      (iaccum != 0 && files::check_vector_list(luz, {6}) != 0))
    return 1;
  // IACCUM 0 gives Y = X F, a positive value Y = Z + X F, a negative one Y = Z - X F.
  const double alpha = iaccum < 0 ? -1.0 : 1.0, beta = iaccum == 0 ? 0.0 : 1.0;
  const int64_t neq = lux[lux::NUMEQ];
  // Rounded up so that the tasks together cover every row: NEQ 1000 with MAXCPU 3 gives 1002 / 3 =
  // 334.
  const int64_t per_task = (neq + std::max<int64_t>(ipar(P::MAXCPU), 1) - 1) /
                           std::max<int64_t>(ipar(P::MAXCPU), 1);
  const sizing::BorrowedParam neqblk(P::NEQBLK, per_task), neqbio(P::NEQBIO, per_task),
      ijstep(P::IJSTEP, 1), ialgor(P::IALGOR, 0);

  const int64_t lux_u = lux[lux::UNIT], luy_u = luy[lux::UNIT], luz_u = iaccum != 0 ? luz[lux::UNIT] : 0;
  const int64_t lenx = lux[lux::LENREC], leny = luy[lux::LENREC];
  const int64_t lx = lenx / wpe, ly = leny / wpe, lmax = std::max(lx, ly);
  const bool x_disk = !files::held_in_memory(lux_u), y_disk = !files::held_in_memory(luy_u);
  // One in-memory file as X and Y: the multiply would overwrite its own
  // input, so X goes through "{X}" as a copy.
  const bool same = !x_disk && !y_disk && files::memory_base(lux_u) == files::memory_base(luy_u);
  const bool x_buffered = x_disk || same;

  // Rows per pass, from what the pool can still give the streamed vectors
  // (each buffer request may lose up to MALIGN words to its alignment).
  const int64_t s = (x_disk ? k : 0) + (y_disk ? n : 0);
  // With both files in memory S is 0 and R stays at the longer record length, so the loop below
  // runs once.
  int64_t r = lmax;
  if (s > 0) {
    const int64_t buffers = (x_buffered ? 1 : 0) + (y_disk ? 1 : 0);
    const int64_t free = std::max<int64_t>(zyk__maxreg_() - buffers * ipar(P::MALIGN), 0);
    const int64_t g = free / (wpe * s);
    const int64_t unit = kComplex<T> ? std::max<int64_t>(1, ipar(P::LSECTR) / 2) : ipar(P::LSECTR);
    // G is rounded down to whole units: 1300 with a unit of 512 gives 1024. A G below one unit is
    // used as it is, but 0 must end in the error, since the loop advances by R.
    r = g >= lmax ? lmax : g < unit ? g : g / unit * unit;
    if (r < 1) return raise_error(err::MEMORY, {free, wpe * s});
  }
  if (same) r = lmax;

  std::optional<files::PoolRegion> xbuf, ybuf;
  // The two files are judged separately: with LX 1000, LY 2000 and R 1500, X is read whole while Y
  // goes through in two passes.
  const bool x_streamed = x_disk && r < lx, y_streamed = y_disk && r < ly;
  int64_t xbase = 0, ybase = 0;
  if (x_buffered) {
    const int64_t words = (x_streamed ? r : lx) * k * wpe;
    xbuf.emplace(false, words, "{X}");
    if (xbuf->words() < words) return raise_error(err::MEMORY, {xbuf->first(), xbuf->last(), words});
    xbase = xbuf->first();
    // All K records are fetched in one transfer, so the vectors lie LENX words apart in the
    // buffer, as LDX = LX expects.
    if (!x_streamed && read_words(lux_u, 1, lenx, 0, xbase, k * lenx) != 0) return 1;
  } else {
    xbase = files::memory_base(lux_u);
  }
  if (y_disk) {
    const int64_t words = (y_streamed ? r : ly) * n * wpe;
    ybuf.emplace(false, words, "{Y}");
    if (ybuf->words() < words) return raise_error(err::MEMORY, {ybuf->first(), ybuf->last(), words});
    ybase = ybuf->first();
    if (!y_streamed) {
      if (iaccum != 0) {
        if (read_words(luz_u, 1, leny, 0, ybase, n * leny) != 0) return 1;
      } else {
        // The multiply sets only the NEQ equation rows, while the final write covers whole
        // records; without the clearing, the rows from NEQ + 1 to LY would carry old buffer
        // contents into the file.
        std::fill_n(reinterpret_cast<double*>(pool_word(ybase)), n * leny, 0.0);
      }
    }
  } else {
    ybase = files::memory_base(luy_u);
    // Z is copied over Y's storage and then accumulated in place; nothing is copied if both share
    // one base. When X shares that storage too, its copy in the {X} buffer must already exist, so
    // X is handled first.
    if (iaccum != 0 && files::memory_base(luz_u) != ybase &&
        read_words(luz_u, 1, leny, 0, ybase, n * leny) != 0)
      return 1;
  }
  if (ipr & kPrintF) {
    const int64_t full = 0, idtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL;
    if (zyk__zykprf_(reinterpret_cast<const double*>(f), &k, &n, &full, &idtype) != 0) return 1;
  }
  zykdat_[dat::VPROD_WORK] = zykdat_[dat::VPROD_WORK + 1] = 0;

  // The loop runs to the record length LY, not to NEQ, so that filler rows are written as well. W
  // counts the rows of the piece, M those holding equations: NEQ 1000, LY 1024 and R 512 give W
  // 512 and M 488 at I 513. M can be zero or negative in a late pass.
  for (int64_t i = 1; i <= ly; i += r) {
    const int64_t w = std::min(r, ly - i + 1), m = std::min(i + r - 1, neq) - i + 1;
    const int64_t ioff = (i - 1) * wpe;
    const T* x = nullptr;
    int64_t ldx = lx;
    if (x_streamed) {
      // Each piece from X's own record: no further than its end.
      const int64_t take = std::min(w, lx - i + 1) * wpe;
      for (int64_t j = 1; j <= k; ++j)
        if (take > 0 && read_words(lux_u, j, lenx, ioff, xbase + (j - 1) * w * wpe, take) != 0)
          return 1;
      x = entries<T>(xbase);
      ldx = w;
    } else {
      x = entries<T>(xbase) + (i - 1);
    }
    if ((ipr & kPrintX) && print_piece(x, ldx, i, k, std::max<int64_t>(m, 0), kCaptionX) != 0)
      return 1;
    T* y = nullptr;
    int64_t ldy = ly;
    if (y_streamed) {
      for (int64_t j = 1; j <= n; ++j) {
        const int64_t at = ybase + (j - 1) * w * wpe;
        if (iaccum != 0) {
          if (read_words(luz_u, j, leny, ioff, at, w * wpe) != 0) return 1;
        } else {
          std::fill_n(reinterpret_cast<double*>(pool_word(at)), w * wpe, 0.0);
        }
      }
      y = entries<T>(ybase);
      ldy = w;
    } else {
      y = entries<T>(ybase) + (i - 1);
    }
    if ((ipr & kPrintY) && iaccum != 0 &&
        print_piece<T>(y, ldy, i, n, std::max<int64_t>(m, 0), kCaptionZ) != 0)
      return 1;
    // The block ends the spin mode before the prints and writes that follow. F is a K by N array
    // with leading dimension K, its columns without gaps.
    if (m > 0) {
      const SpinAround spin;
      multiply(m, n, k, alpha, x, ldx, f, k, beta, y, ldy);
    }
    if ((ipr & kPrintY) && print_piece<T>(y, ldy, i, n, std::max<int64_t>(m, 0), kCaptionY) != 0)
      return 1;
    // Only rows of this pass are written, after the same rows of X and Z were read, so a disk file
    // serving as both input and Y keeps its later rows intact for later passes.
    if (y_streamed)
      for (int64_t j = 1; j <= n; ++j)
        if (write_words(luy_u, j, leny, ioff, ybase + (j - 1) * w * wpe, w * wpe) != 0) return 1;
    const int64_t last = std::min(i + r - 1, neq);
    if ((ipr & kProgress) && zyk__prt56_(&i, &last) != 0) return 1;
  }
  // A Y held whole in its buffer is written once, after the loop; one in memory was updated in
  // place.
  if (y_disk && !y_streamed && write_words(luy_u, 1, leny, 0, ybase, n * leny) != 0) return 1;
  if (ipr & kCount) {
    // A real multiply and add counts 2 operations, a complex one 8: NEQ 1000, K 2 and N 3 give
    // 12000 or 48000. Filler rows are not counted.
    const double ops = (kComplex<T> ? 8.0 : 2.0) * double(neq) * double(k) * double(n);
    const int64_t id = kComplex<T> ? rid::CNDVMM : rid::RNDVMM;
    zyk__prt37_(&ops, &id);
  }
  if ((ipr & kBanners) && zyk__prt54_() != 0) return 1;
  return 0;
}

// The call object spans the whole product. The status of vector_matrix is dropped because the
// entries return nothing.
template <class T>
void user_entry(int64_t id, const int64_t* lux, const T* f, const int64_t* luy, const int64_t* k,
                const int64_t* n, const int64_t* luz) {
  const UserCall call(id);
  files::echo({files::index_of(lux), kComplex<T> ? zyk__loccmd_(f) : zyk__locrmd_(f),
               files::index_of(luy), *k, *n, files::index_of(luz)});
  vector_matrix(lux, f, luy, *k, *n, luz);
}

}  // namespace
}  // namespace zyk::products

extern "C" {

void rndvmm_(const int64_t* lux, const double* f, const int64_t* luy, const int64_t* k,
             const int64_t* n, const int64_t* luz) {
  zyk::products::user_entry(zyk::rid::RNDVMM, lux, f, luy, k, n, luz);
}

void cndvmm_(const int64_t* lux, const std::complex<double>* f, const int64_t* luy,
             const int64_t* k, const int64_t* n, const int64_t* luz) {
  zyk::products::user_entry(zyk::rid::CNDVMM, lux, f, luy, k, n, luz);
}

}  // extern "C"
