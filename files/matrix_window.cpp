// Window entry into matrix files: inside a start and an end call, windows
// of a caller's array go straight to their storage positions, in place for
// a file held in memory, as the records of the input form that the segment
// builders read for a file on disk (LUA word 18 then 3 or 4). And the block
// writer that places one piece of a window into one stored block.
#include "files/matrix_window.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "files/row_column_entry.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/entry_region.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"

namespace zyk::files {
namespace {

bool unit_striped(int64_t lu) { return zykfil_[fil::STRIPE_SLOT + lu] != 0; }

int64_t* ipool(int64_t index) { return reinterpret_cast<int64_t*>(pool_word(index)); }
double* rpool(int64_t index) { return reinterpret_cast<double*>(pool_word(index)); }

// One open window entry: the key LUA word 18 holds, the file's segment-table
// unit, its state block, and the lock that serialises its window calls
// (they share the "Diagonals" region and the conjugation buffer).
struct OpenWindow {
  int64_t key = 0;
  int64_t tunit = 0;
  int64_t position = 0;
  std::mutex serial;
  std::vector<double> conj;
};

struct WindowTable {
  std::mutex lock;
  std::vector<std::shared_ptr<OpenWindow>> open;
  int64_t starts = 0;
};
WindowTable& windows() {
  static WindowTable t;
  return t;
}

// The open window entry that word 18 of LUA names for this file, or null.
std::shared_ptr<OpenWindow> find_window(const int64_t* lua) {
  const int64_t word = lua[lua::ENTRY];
  if (word <= entry::OPEN_ABOVE) return nullptr;
  WindowTable& t = windows();
  std::lock_guard<std::mutex> hold(t.lock);
  for (const auto& w : t.open)
    if (w->key == word && w->tunit == lua[lua::TUNIT]) return w;
  return nullptr;
}

int64_t read_words(int64_t lu, int64_t word, int64_t mem, int64_t n) {
  if (n <= 0) return 0;
  const double daddr = double(word);
  const int64_t move = 1, wait = 1;
  int64_t handle = 0;
  return zyk__read_(&lu, &daddr, &mem, &n, &move, &handle, &wait);
}

int64_t write_record(int64_t lu, int64_t rec, int64_t lenrec, int64_t off, const double* a,
                     int64_t n) {
  if (n <= 0) return 0;
  const int64_t wait = 1;
  int64_t handle = 0;
  return zyk__write4_(&lu, &rec, &lenrec, &off, a, &n, &handle, &wait);
}

// The state block of an open entry and what the window calls derive from it.
struct WindowState {
  int64_t* w;
  int64_t operator[](int f) const { return w[f]; }
  int64_t wpv() const { return w[pws::IDTYPE]; }
  bool disk() const { return w[pws::DREG2] >= w[pws::DREG1]; }
  bool profile() const { return w[pws::MFMAT] == fmt::PROFILE; }
  bool herm() const { return w[pws::SYM] == sym::HERMITIAN; }
  // {D} words per equation: two for cs and cn, one otherwise.
  int64_t dwords() const {
    return w[pws::IDTYPE] == dtype::COMPLEX && !herm() ? 2 : 1;
  }
  int64_t first(int64_t c) const { return ipool(w[pws::FIRST])[c - 1]; }
  int64_t seglst(int64_t s) const { return s < 1 ? 0 : ipool(w[pws::SEGLST])[s - 1]; }
  int64_t segfst(int64_t s) const { return ipool(w[pws::SEGFST])[s - 1]; }
  int64_t segrec(int64_t s) const { return ipool(w[pws::SEGREC])[s - 1]; }
  int64_t colseg(int64_t c) const { return ipool(w[pws::COLSEG])[c - 1]; }
  int64_t colptr(int64_t c) const { return ipool(w[pws::COLPTR])[c - 1]; }
};

// The window of one call: rows IROW1..LASTR, columns JCOL1..LASTC of A.
struct Window {
  const double* a;
  int64_t lda, irow1, lastr, jcol1, lastc, wpv;
  const double* at(int64_t r, int64_t c) const {
    return a + ((c - jcol1) * lda + (r - irow1)) * wpv;
  }
};

// The values SRC(1..N) (stride STRIDE values) moved to TO (stride TSTRIDE),
// conjugated when CONJ.
void move_values(const double* src, int64_t stride, double* to, int64_t tstride, int64_t n,
                 int64_t wpv, bool conj) {
  for (int64_t k = 0; k < n; ++k) {
    to[k * tstride * wpv] = src[k * stride * wpv];
    if (wpv == 2) to[k * tstride * 2 + 1] = conj ? -src[k * stride * 2 + 1] : src[k * stride * 2 + 1];
  }
}

class WindowWriter {
 public:
  WindowWriter(const WindowState& st, const Window& win, std::vector<double>& conj)
      : st_(st), win_(win), conj_(conj), wpv_(st.wpv()), nb_(st[pws::NEQBIO]) {}

  int64_t write() {
    if (st_[pws::LOWER_MODE] == 1 && lower() != 0) return 1;
    if (diagonal() != 0) return 1;
    if (st_[pws::UPPER_MODE] == 1 && upper() != 0) return 1;
    return 0;
  }

 private:
  int64_t block_of(int64_t k) const { return (k - 1) / nb_ + 1; }

  // Profile: row r's run of the lower part, columns max(FIRST(r), JCOL1) ..
  // min(LASTC, r - 1), stored unchanged at (c, r) of the lower part's
  // storage.
  int64_t lower() {
    if (!st_.profile()) return blocks(false);
    const int64_t ij = st_[pws::IJSTEP];
    for (int64_t r = std::max(win_.irow1, win_.jcol1 + 1); r <= win_.lastr; ++r) {
      const int64_t c1 = std::max(st_.first(r), win_.jcol1), c2 = std::min(win_.lastc, r - 1);
      if (c2 < c1) continue;
      const int64_t n = c2 - c1 + 1;
      if (!st_.disk()) {
        const int64_t cp = ipool(st_[pws::LOWER_PTR])[r - 1];
        move_values(win_.at(r, c1), win_.lda, rpool(0) + wpv_ * (cp + c1 * ij), ij, n, wpv_, false);
        continue;
      }
      double* buf = rpool(st_[pws::DREG1]);
      move_values(win_.at(r, c1), win_.lda, buf, 1, n, wpv_, false);
      if (write_record(st_[pws::LOWER], st_.colseg(r), st_[pws::LENRLU],
                       (st_.colptr(r) + c1 - 1) * wpv_, buf, n * wpv_) != 0)
        return 1;
    }
    return 0;
  }

  // The diagonal of the window, equations up to NEQ: into {D} itself in
  // memory, gathered and written once on disk.
  int64_t diagonal() {
    const int64_t k1 = std::max(win_.irow1, win_.jcol1);
    const int64_t k2 = std::min({win_.lastr, win_.lastc, st_[pws::NEQ]});
    if (k2 < k1) return 0;
    const int64_t dw = st_.dwords();
    double* d = st_.disk() ? rpool(st_[pws::DREG1]) : rpool(st_[pws::DIAG]) + dw * (k1 - 1);
    for (int64_t k = k1; k <= k2; ++k) {
      const double* v = win_.at(k, k);
      d[dw * (k - k1)] = v[0];
      if (dw == 2) d[dw * (k - k1) + 1] = v[1];
    }
    if (!st_.disk()) return 0;
    const int64_t lu = st_[pws::DIAG], n = dw * (k2 - k1 + 1), mem = st_[pws::DREG1], wait = 1;
    const double daddr = double(dw * (k1 - 1) + 1);
    int64_t handle = 0;
    return zyk__write_(&lu, &daddr, &mem, &n, &handle, &wait);
  }

  // Profile: column c's run of the upper part, rows max(FIRST(c), IROW1) ..
  // min(LASTR, c - 1); a Hermitian file takes the conjugates.
  int64_t upper() {
    if (!st_.profile()) return blocks(true);
    const int64_t ij = st_[pws::IJSTEP];
    const bool conj = st_.herm();
    for (int64_t c = std::max(win_.jcol1, win_.irow1 + 1); c <= win_.lastc; ++c) {
      const int64_t r1 = std::max(st_.first(c), win_.irow1), r2 = std::min(win_.lastr, c - 1);
      if (r2 < r1) continue;
      const int64_t n = r2 - r1 + 1;
      if (!st_.disk()) {
        const int64_t cp = ipool(st_[pws::UPPER_PTR])[c - 1];
        move_values(win_.at(r1, c), 1, rpool(0) + wpv_ * (cp + r1 * ij), ij, n, wpv_, conj);
        continue;
      }
      const double* src = win_.at(r1, c);
      if (conj) {
        conj_.resize(size_t(n * wpv_));
        move_values(src, 1, conj_.data(), 1, n, wpv_, true);
        src = conj_.data();
      }
      if (write_record(st_[pws::UPPER], st_.colseg(c), st_[pws::LENRLU],
                       (st_.colptr(c) + r1 - 1) * wpv_, src, n * wpv_) != 0)
        return 1;
    }
    return 0;
  }

  // Block and slab: every stored block (P, e), SEGFST(e) <= P <= e, that the
  // window meets, the piece inside it written whole. The upper part finds
  // window rows in block row P and window columns in block column e; the
  // lower part window columns in block row P and window rows in block
  // column e, stored transposed.
  int64_t blocks(bool upper) {
    const int64_t lu = st_[upper ? pws::UPPER : pws::LOWER];
    const int64_t inmem = st_.disk() ? 0 : 1, kind = upper ? 2 : 1, lenrlu = st_[pws::LENRLU];
    const int64_t ij = st_[pws::IJSTEP], idtype = wpv_, ioff = 0;
    // The block column e takes the window's columns (upper) or rows (lower).
    const int64_t e1 = block_of(upper ? win_.jcol1 : win_.irow1);
    const int64_t e2 = block_of(upper ? win_.lastc : win_.lastr);
    const int64_t p1 = block_of(upper ? win_.irow1 : win_.jcol1);
    const int64_t p2 = block_of(upper ? win_.lastr : win_.lastc);
    const bool conj = upper && st_.herm();
    for (int64_t e = e1; e <= std::min(e2, st_[pws::NUMSEG]); ++e) {
      for (int64_t p = std::max(p1, st_.segfst(e)); p <= std::min(p2, e); ++p) {
        const int64_t rb = upper ? p : e, cb = upper ? e : p;
        const int64_t r1 = std::max(win_.irow1, (rb - 1) * nb_ + 1), r2 = std::min(win_.lastr, rb * nb_);
        const int64_t c1 = std::max(win_.jcol1, (cb - 1) * nb_ + 1), c2 = std::min(win_.lastc, cb * nb_);
        if (r2 < r1 || c2 < c1) continue;
        const int64_t rec = st_.segrec(e) + p;
        const double* src = win_.at(r1, c1);
        int64_t lds = win_.lda * wpv_;
        if (conj) {
          const int64_t rows = r2 - r1 + 1;
          conj_.resize(size_t(rows * (c2 - c1 + 1) * wpv_));
          for (int64_t c = c1; c <= c2; ++c)
            move_values(win_.at(r1, c), 1, conj_.data() + (c - c1) * rows * wpv_, 1, rows, wpv_, true);
          src = conj_.data();
          lds = rows * wpv_;
        }
        if (zyk__wrtblk_(&idtype, src, &lds, &r1, &r2, &c1, &c2, &lu, &rec, &lenrlu, &ioff, &nb_,
                         &inmem, &kind, &ij) != 0)
          return 1;
      }
    }
    return 0;
  }

  const WindowState& st_;
  const Window& win_;
  std::vector<double>& conj_;
  int64_t wpv_, nb_;
};

// The start: the state block, the segment table on disk, LOWASM and LUA
// words 6 and 18. 0 or 1.
int64_t start_window(int64_t irow1, int64_t jcol1, int64_t* lua) {
  // A file already open for an entry takes no second one.
  if (find_window(lua) || rowcol_state_position(lua) != 0) return raise_error(err::ZYKPUT);
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], mfmat = lua[lua::MFMAT];
  const int64_t isym = lua[lua::ISYM], idtype = lua[lua::IDTYPE];
  const bool nonsym = isym == sym::NONSYMMETRIC, profile = mfmat == fmt::PROFILE;
  const bool memory = held_in_memory(lua[lua::TUNIT]);
  const bool upper_mode = jcol1 >= irow1;
  bool reopened = false;
  if (!memory) {
    const int64_t last_record = (lua[lua::NUMRLU] - 1) * lua[lua::LENRLU];
    if (fill_striped(lua[lua::LUNIT], last_record) != 0) return 1;
    if (nonsym && fill_striped(lua[lua::UUNIT], last_record) != 0) return 1;
    // A file of direct transfers takes the windows' pieces after a reopen
    // of the same files: their contents stay.
    reopened = reopen_unit(lua[lua::LUNIT], 2, 0);
    if (nonsym) reopened = reopen_unit(lua[lua::UUNIT], 2, 0) || reopened;
  }

  const int64_t words = memory ? int64_t(pws::WORDS)
                        : profile ? pws::WORDS + 3 * neq + 2 * numseg
                                  : pws::WORDS + neq + 3 * numseg;
  EntryRegion data(true), diag(false);
  data.get(words, ipar(P::MAXLMD), "ZYKPUT_Data");
  if (data.words() < words) return raise_error(err::MEMORY, {data.first(), data.last(), words, 1});
  if (!memory) {
    const int64_t dwords = std::max(lua[lua::LENDIA], std::max(neq, lua[lua::NEQBIO]) * idtype);
    diag.get(dwords, ipar(P::MAXLMD), "Diagonals");
    if (diag.words() < dwords) return raise_error(err::MEMORY, {diag.first(), diag.last(), dwords, 1});
  }
  int64_t* w = ipool(data.first());
  std::fill_n(w, pws::WORDS, int64_t(0));
  w[pws::REG1] = data.first();
  w[pws::REG2] = data.last();
  w[pws::LENRLU] = lua[lua::LENRLU];
  w[pws::NUMSEG] = numseg;
  w[pws::NEQ] = neq;
  w[pws::LENDIA] = lua[lua::LENDIA];
  w[pws::SYM] = isym;
  w[pws::IDTYPE] = idtype;
  w[pws::MFMAT] = mfmat;
  w[pws::NEQBIO] = std::max<int64_t>(lua[lua::NEQBIO], 1);
  w[pws::IJSTEP] = std::max<int64_t>(lua[lua::IJSTEP], 1);
  w[pws::SPARSITY] = lua[lua::SPARSITY];
  w[pws::DREG1] = diag.first();
  w[pws::DREG2] = diag.last();
  w[pws::START_L] = lua[lua::LUNIT];
  w[pws::START_U] = lua[lua::UUNIT];
  w[pws::IOTYPE] = ipar(P::IOTYPE);
  w[pws::REOPENED] = reopened ? 1 : 0;
  w[pws::UPPER_MODE] = nonsym || upper_mode ? 1 : 0;
  w[pws::LOWER_MODE] = nonsym || !upper_mode ? 1 : 0;

  // The parts: [L] takes the lower part and [U] the upper part of a
  // nonsymmetric file; a symmetric type writes the part of its mode into [L].
  const int64_t lower_lu = nonsym || !upper_mode ? lua[lua::LUNIT] : -1;
  const int64_t upper_lu = nonsym ? lua[lua::UUNIT] : upper_mode ? lua[lua::LUNIT] : -1;
  const SegTable lay = segtab_layout(neq, numseg, mfmat, isym, memory);
  if (memory) {
    const int64_t t = memory_base(lua[lua::TUNIT]);
    w[pws::FIRST] = t + lay.first - 1;
    w[pws::SEGLST] = t + lay.seglst - 1;
    w[pws::SEGFST] = t + lay.segfst - 1;
    w[pws::SEGREC] = profile ? 0 : t + lay.segrec - 1;
    if (profile) {
      // Column pointers: CP of [L], UCP of [U] for rn and cn.
      const int64_t cp = t + lay.cp - 1, ucp = nonsym ? t + lay.ucp - 1 : cp;
      w[pws::LOWER_PTR] = cp;
      w[pws::UPPER_PTR] = nonsym ? ucp : cp;
      w[pws::LOWER] = lower_lu >= 0 ? 0 : -1;
      w[pws::UPPER] = upper_lu >= 0 ? 0 : -1;
    } else {
      w[pws::LOWER] = lower_lu >= 0 ? memory_base(lower_lu) : -1;
      w[pws::UPPER] = upper_lu >= 0 ? memory_base(upper_lu) : -1;
    }
    w[pws::DIAG] = memory_base(lua[lua::DUNIT]);
  } else {
    w[pws::LOWER] = lower_lu;
    w[pws::UPPER] = upper_lu;
    w[pws::DIAG] = lua[lua::DUNIT];
    w[pws::FIRST] = data.first() + pws::WORDS;
    w[pws::SEGLST] = w[pws::FIRST] + neq;
    w[pws::SEGFST] = w[pws::SEGLST] + numseg;
    const int64_t tu = lua[lua::TUNIT];
    if (profile) {
      w[pws::COLSEG] = w[pws::SEGFST] + numseg;
      w[pws::COLPTR] = w[pws::COLSEG] + neq;
      if (read_words(tu, lay.first, w[pws::FIRST], neq) != 0) return 1;
      if (read_words(tu, lay.seglst, w[pws::SEGLST], 2 * numseg) != 0) return 1;
    } else {
      w[pws::SEGREC] = w[pws::SEGFST] + numseg;
      if (read_words(tu, 1, w[pws::FIRST], neq + 3 * numseg) != 0) return 1;
    }
  }
  const WindowState st{w};

  // LOWASM: the first segment that reaches it.
  const int64_t lowasm_in = std::max<int64_t>(ipar(P::LOWASM), 1);
  int64_t s = 1;
  while (s < numseg && st.seglst(s) < lowasm_in) ++s;
  w[pws::FIRSTSEG] = s;
  ipar(P::LOWASM) = s == 1 ? 1 : st.seglst(s - 1) + 1;

  // Profile records on disk: column c of segment g holds rows
  // FIRST(c)..c-1, row r at record value p(c) + r.
  if (!memory && profile) {
    int64_t* colseg = ipool(w[pws::COLSEG]);
    int64_t* colptr = ipool(w[pws::COLPTR]);
    int64_t c = 1;
    for (int64_t g = 1; g <= numseg; ++g) {
      int64_t used = 0;
      for (; c <= st.seglst(g); ++c) {
        colseg[c - 1] = g;
        colptr[c - 1] = 1 + used - st.first(c);
        used += c - st.first(c);
      }
    }
  }

  // Committed: the entry goes into the table under its key.
  WindowTable& tab = windows();
  {
    std::lock_guard<std::mutex> hold(tab.lock);
    auto e = std::make_shared<OpenWindow>();
    // The key is the region's first word minus 1; a region so low in the
    // pool that the key would read as a closed state takes one far above.
    e->key = data.first() - 1 > entry::OPEN_ABOVE ? data.first() - 1 : (int64_t(1) << 48) + ++tab.starts;
    e->tunit = lua[lua::TUNIT];
    e->position = data.first();
    lua[lua::ENTRY] = e->key;
    tab.open.push_back(std::move(e));
  }
  data.keep();
  diag.keep();
  lua[lua::NEWSEG] = s;
  return 0;
}

// The end: regions given back, word 18 set, the ends of the files zero
// filled so that every record the segment builders read exists.
int64_t end_window(const std::shared_ptr<OpenWindow>& e, int64_t* lua) {
  const WindowState st{ipool(e->position)};
  const bool disk = st.disk(), nonsym = st[pws::SYM] == sym::NONSYMMETRIC;
  const bool reopened = st[pws::REOPENED] == 1;
  const int64_t state = !disk ? entry::PLAIN
                        : !nonsym && st[pws::UPPER_MODE] == 1 ? entry::WINDOW_UPPER
                                                               : entry::WINDOW_LOWER;
  EntryRegion::give_back(false, st[pws::DREG1], st[pws::DREG2]);
  EntryRegion::give_back(true, st[pws::REG1], st[pws::REG2]);
  {
    WindowTable& tab = windows();
    std::lock_guard<std::mutex> hold(tab.lock);
    tab.open.erase(std::remove(tab.open.begin(), tab.open.end(), e), tab.open.end());
  }
  lua[lua::ENTRY] = state;
  if (!disk) return 0;
  for (int k : {lua::DUNIT, lua::TUNIT, lua::LUNIT})
    if (zyk__wrtend_(&lua[k], "ZYKPUT", 6) != 0) return 1;
  if (nonsym && zyk__wrtend_(&lua[lua::UUNIT], "ZYKPUT", 6) != 0) return 1;
  if (reopened) {
    reopen_unit(lua[lua::LUNIT], 0, 2);
    if (nonsym) reopen_unit(lua[lua::UUNIT], 0, 2);
  }
  return 0;
}

}  // namespace

int64_t fill_striped(int64_t lu, int64_t from) {
  if (lu < 1 || lu > kMaxUnits || !unit_striped(lu) || ipar(P::IOLAST) != 0) return 0;
  // Never below the high word written: what the file holds past it stays.
  double& high = fr8_at(fr8::HIGHWORD, int(lu));
  high = std::max(high, double(from));
  return zyk__wrtend_(&lu, "ZYKPUT", 6);
}

bool reopen_unit(int64_t lu, int64_t from, int64_t iotype) {
  // One reopen at a time, from the test of the unit's IOTYPE to the
  // parameters given back: worker threads that reopen a unit at once
  // reopen it once, and none borrows the parameters while another holds
  // them, which would keep the borrowed values for good.
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> hold(one_at_a_time);
  if (lu < 1 || lu > kMaxUnits || !io::unit_open(lu) || fil_at(fil::MEMKIND, int(lu)) != 0) return false;
  if (fil_at(fil::IOTYPE, int(lu)) != from) return false;
  const BorrowedParam keep(P::IFKEEP, 1), type(P::IOTYPE, iotype);
  zyk__copen2_(&lu);
  return true;
}

int64_t window_state_position(const int64_t* lua) {
  const auto e = find_window(lua);
  return e ? e->position : 0;
}

int64_t open_windows() {
  WindowTable& t = windows();
  std::lock_guard<std::mutex> hold(t.lock);
  return int64_t(t.open.size());
}

}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

int64_t zyk__putlua_(const double* a, const int64_t* lda, const int64_t* irow1,
                     const int64_t* irowl, const int64_t* jcol1, const int64_t* jcoll,
                     int64_t* lua) {
  if (*irow1 <= 0) return start_window(*irow1, *jcol1, lua);
  // Window and end calls belong to the entry that word 18 names on this
  // file; its window calls run one at a time.
  const std::shared_ptr<OpenWindow> e = find_window(lua);
  if (!e) return raise_error(err::ZYKPUT);
  std::lock_guard<std::mutex> serial(e->serial);
  if (*irow1 > lua[lua::NUMEQ]) return end_window(e, lua);
  const WindowState st{ipool(e->position)};
  const Window win{a, *lda, *irow1, *irowl, *jcol1, *jcoll, st.wpv()};
  return WindowWriter(st, win, e->conj).write();
}

int64_t zyk__wrtblk_(const int64_t* idtype, const double* src, const int64_t* lds,
                     const int64_t* i1, const int64_t* i2, const int64_t* j1, const int64_t* j2,
                     const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const int64_t* nb, const int64_t* inmem,
                     const int64_t* kind, const int64_t* ijstep) {
  const int64_t n = *i2 - *i1 + 1, t = *idtype;
  if (n < 1 || *j2 < *j1) return 0;
  if (*inmem != 0) {
    double* block = rpool(*lu + (*irec - 1) * *lenrec + *ioff);
    const int64_t trans = 2;
    for (int64_t j = *j1; j <= *j2; ++j) {
      const double* col = src + (j - *j1) * *lds;
      if (t == dtype::REAL)
        zyk__rsbrow_(col, &n, &trans, i1, &j, kind, nb, ijstep, block);
      else
        zyk__csbrow_(col, &n, &trans, i1, &j, kind, nb, ijstep, block);
    }
    return 0;
  }
  const int64_t r0 = (*i1 - 1) % *nb, c0 = (*j1 - 1) % *nb, cols = *j2 - *j1 + 1;
  if (*lds == *nb * t && n == *nb)
    return write_record(*lu, *irec, *lenrec, *ioff + c0 * *nb * t, src, cols * *nb * t);
  for (int64_t k = 0; k < cols; ++k)
    if (write_record(*lu, *irec, *lenrec, *ioff + ((c0 + k) * *nb + r0) * t, src + k * *lds, n * t) != 0)
      return 1;
  return 0;
}

}  // extern "C"
