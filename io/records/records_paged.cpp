// The two buffers of a paged unit: the write body with write-behind (and
// write-through with read-ahead when a record just read is rewritten), the
// read body with read-ahead, the positioning of a unit and the flush.
//
// The buffers of page slot c hold C words each, buffer b the words from its
// file address D_b on. A sequential write fills the current buffer, starts
// its write and goes on in the other; a sequential read, once it has used up
// a buffer, starts the read of the words 2C further on into it (the other
// buffer holds the next C words). The two buffers never hold the same file
// words: a buffer moved over words the other holds first has the other
// written back and marked for positioning (a negative state), so that no
// stale copy of a word can be read or written back later.
#include <algorithm>
#include <cmath>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/records/records.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using namespace bufstate;

// A paged unit and its page slot.
struct Paged {
  int64_t lu;
  int u;
  PageBuffers p;
  int64_t len;  // buffer length C
  Paged(int64_t unit, int64_t c) : lu(unit), u(int(unit)), p(c), len(p.length()) {}
  double high() const { return fr8_at(fr8::HIGHWORD, u); }
};

// Word o (1-based) of buffer b that holds file word A; outside 1..C when the
// buffer does not hold it.
int64_t offset_in(const Paged& f, int b, double a) {
  return int64_t(a) - int64_t(f.p.address(b)) + 1;
}

// The words of the file that a buffer at file address D can take: up to its
// length and up to the high word written.
int64_t words_at(const Paged& f, double d) {
  return std::min<int64_t>(f.len, int64_t(f.high() - d) + 1);
}

char* buffer_word(const Paged& f, int b, int64_t o) { return pool_word(f.p.offset(b) + o - 1); }

// Waits for buffer b's pending transfer; it then holds file data unchanged.
bool settle(const Paged& f, int b) {
  if (f.p.state(b) <= DIRTY) return true;
  if (zyk__wait_(&f.p.handle(b)) != 0) return false;
  f.p.state(b) = CLEAN;
  return true;
}

// Only the parent may wait on a handle: on a worker thread every transfer
// of a buffer completes before it returns.
bool waits(bool wait) { return wait || zyk__mynode_() != 0; }

// Writes all C words of buffer b at its file address: waiting (CLEAN after)
// or started (WRITING).
bool write_buffer(const Paged& f, int b, bool asked) {
  const bool wait = waits(asked);
  const double d = f.p.address(b);
  const int64_t mem = f.p.offset(b), iwait = wait ? 1 : 0;
  int64_t handle = 0;
  if (zyk__write_(&f.lu, &d, &mem, &f.len, &handle, &iwait) != 0) return false;
  f.p.handle(b) = handle;
  f.p.state(b) = wait ? CLEAN : WRITING;
  return true;
}

// Buffer b is about to hold the C words from file address D: when the other
// buffer holds any of them, its transfer is finished, its unwritten data are
// written and it is marked for positioning.
bool make_room(const Paged& f, int b, double d) {
  const int o = 3 - b;
  if (f.p.state(o) < 0 || std::abs(f.p.address(o) - d) >= double(f.len)) return true;
  if (!settle(f, o)) return false;
  if (f.p.state(o) == DIRTY && !write_buffer(f, o, true)) return false;
  f.p.state(o) = -1;
  return true;
}

// Zeroes the words from word O of buffer b on, those of the file it does
// not hold: a write that leaves a gap there writes the whole buffer, and
// the gap then reads as zeros, as on disk, not as what the buffer held
// before.
void clear_from(const Paged& f, int b, int64_t o) {
  if (o <= f.len) std::fill_n(reinterpret_cast<double*>(buffer_word(f, b, o)), f.len - o + 1, 0.0);
}

// Moves buffer b to file address D and reads the N words the file holds
// there (N > 0): waiting (CLEAN after) or started (READING).
bool read_buffer(const Paged& f, int b, double d, int64_t n, bool asked) {
  const bool wait = waits(asked);
  f.p.address(b) = d;
  clear_from(f, b, n + 1);
  int64_t mem = f.p.offset(b), handle = 0;
  const int64_t move = 1, iwait = wait ? 1 : 0;
  if (zyk__read_(&f.lu, &d, &mem, &n, &move, &handle, &iwait) != 0) {
    f.p.state(b) = -1;
    return false;
  }
  f.p.handle(b) = handle;
  f.p.state(b) = wait ? CLEAN : READING;
  return true;
}

// Moves buffer b to file address D with what the file holds there; EMPTY
// when it holds nothing at D yet.
bool load(const Paged& f, int b, double d, bool wait) {
  if (!make_room(f, b, d)) return false;
  const int64_t n = words_at(f, d);
  if (n > 0) return read_buffer(f, b, d, n, wait);
  f.p.address(b) = d;
  f.p.state(b) = EMPTY;
  return true;
}

// Starts the read of the C words 2C beyond buffer b's into it, when the file
// holds any; true when nothing failed.
bool read_ahead(const Paged& f, int b) {
  const double d = f.p.address(b) + 2.0 * double(f.len);
  const int64_t n = words_at(f, d);
  if (n < 1) return true;
  return settle(f, b) && make_room(f, b, d) && read_buffer(f, b, d, n, false);
}

int64_t position(const Paged& f, double a) {
  const int64_t mode = 1;
  return zyk__zykeek_(&f.lu, &a, &mode);
}

// A full buffer, or one holding unwritten data that must make way: written
// through (REWRITE, then read ahead) or started; the other buffer becomes
// current.
bool flush_buffer(const Paged& f, int b, bool rewrite) {
  if (rewrite) {
    if (!write_buffer(f, b, true) || !read_ahead(f, b)) return false;
  } else if (!write_buffer(f, b, false)) {
    return false;
  }
  f.p.current() = 3 - b;
  return true;
}

// The buffers of a unit positioned at g = DADDR: the buffer that starts at g
// is current, its partner starts at h = g + C (MODE 1) or g - C when that is
// a word address; buffers holding g or h unchanged are kept, the others are
// read.
bool arrange(const Paged& f, double g, int64_t mode) {
  const double c = double(f.len);
  const double h = mode == 1 || g - c <= 0 ? g + c : g - c;
  auto match = [&](int b) {
    if (f.p.state(b) != CLEAN) return 0;
    return f.p.address(b) == g ? 1 : f.p.address(b) == h ? 2 : 0;
  };
  const int t = match(1), v = match(2), w = t == v ? 0 : v;
  f.p.current() = 1;
  if (t == 2) {
    f.p.current() = 2;
    if (w == 0) f.p.address(2) = g;
  } else if (t == 1) {
    if (w == 0) f.p.address(2) = h;
  } else if (w == 0) {
    f.p.address(1) = g;
    f.p.address(2) = h;
  } else if (w == 1) {
    f.p.address(1) = h;
    f.p.current() = 2;
  } else {
    f.p.address(1) = g;
  }
  for (int b = 1; b <= 2; ++b) f.p.state(b) = std::max<int64_t>(f.p.state(b), EMPTY);
  // A buffer given a new address holds nothing of it until it is read.
  for (int b = 1; b <= 2; ++b) {
    if (b == 1 ? t != 0 : w != 0) continue;
    const int64_t n = words_at(f, f.p.address(b));
    f.p.state(b) = EMPTY;
    if (n > 0 && !read_buffer(f, b, f.p.address(b), n, false)) return false;
  }
  return true;
}

int64_t position_error(int64_t lu, double daddr) {
  err_detail(1) = lu;
  err_detail(3) = err_detail(4) = 0;
  err_detail(5) = -1;
  err_rdetail(1) = daddr;
  return raise_error(err::READ);
}

// Rewind: the file counts as empty.
int64_t rewind_unit(int u, int64_t kind) {
  if (kind == memkind::DISK) {
    IoLock lock;
    fr8_at(fr8::HIGHWORD, u) = 0;
  }
  if (kind <= 0) return 0;
  // The transfers in flight finish before the file counts as empty.
  Paged f(u, kind);
  for (int b = 1; b <= 2; ++b) {
    if ((f.p.state(b) > DIRTY || f.p.handle(b) != 0) && zyk__wait_(&f.p.handle(b)) != 0) return 1;
    f.p.state(b) = EMPTY;
  }
  IoLock lock;
  fr8_at(fr8::HIGHWORD, u) = 0;
  return 0;
}

}  // namespace

int64_t paged_write(int64_t lu, int64_t c, double daddr, const void* a, int64_t n) {
  const Paged f(lu, c);
  if (f.len < 1) return record_error(err::WRITE, lu, a, n, daddr);
  const bool rewrite = daddr + double(n) == fr8_at(fr8::SEQPOS, f.u);
  f.p.rewrite() = rewrite ? 1 : 0;
  const char* src = static_cast<const char*>(a);
  double at = daddr;
  int64_t r = n;
  bool toggled = false;
  while (r > 0) {
    const int b = int(f.p.current());
    if (b != 1 && b != 2) return record_error(err::WRITE, lu, a, n, daddr);
    if (f.p.state(b) < 0) {
      // Words past the word after the high word written cannot be
      // positioned to: the buffer moves there directly, leaving a gap as a
      // disk file does.
      if (at > f.high() + 1) {
        if (!load(f, b, at, true)) return 1;
      } else if (position(f, at) != 0) {
        return 1;
      }
      toggled = false;
      continue;
    }
    int64_t o = offset_in(f, b, at);
    bool full = false;
    if (o >= 1 && o <= f.len) {
      if (!settle(f, b)) return 1;
    } else if (rewrite) {
      // A rewrite goes through the buffer that holds the words, else the
      // unit is positioned there.
      if (toggled) {
        if (position(f, at) != 0) return 1;
        toggled = false;
      } else {
        f.p.current() = 3 - b;
        toggled = true;
      }
      continue;
    } else {
      if (!settle(f, b)) return 1;
      if (f.p.state(b) == DIRTY) {
        full = true;  // its data are written first
      } else {
        if (!load(f, b, at, true)) return 1;
        o = 1;
      }
    }
    if (!full) {
      if (f.p.state(b) == EMPTY) clear_from(f, b, 1);
      const int64_t m = std::min(f.len - o + 1, r);
      copy_record_words(f.u, src, buffer_word(f, b, o), m);
      src += 8 * m;
      o += m;
      at += double(m);
      r -= m;
      f.p.state(b) = DIRTY;
      fr8_at(fr8::SEQPOS, f.u) = at;
      if (o <= f.len) continue;
    }
    if (!flush_buffer(f, b, rewrite)) return 1;
  }
  return 0;
}

int64_t paged_read(int64_t lu, int64_t c, double daddr, void* a, int64_t n) {
  const Paged f(lu, c);
  if (f.len < 1) return record_error(err::READ, lu, a, n, daddr);
  char* dst = static_cast<char*>(a);
  double at = daddr;
  int64_t r = n;
  while (r > 0) {
    const int b = int(f.p.current());
    if (b != 1 && b != 2) return record_error(err::READ, lu, a, n, daddr);
    const int64_t o = offset_in(f, b, at);
    if (f.p.state(b) < 0 || o < 1 || o > f.len) {
      if (position(f, at) != 0) return 1;
      continue;
    }
    // An empty buffer stands for words the file does not hold.
    if (f.p.state(b) == EMPTY) return record_error(err::READ, lu, a, n, daddr);
    const int64_t m = std::min(r, f.len - o + 1);
    if (!settle(f, b)) return 1;
    copy_record_words(f.u, buffer_word(f, b, o), dst, m);
    dst += 8 * m;
    at += double(m);
    r -= m;
    fr8_at(fr8::SEQPOS, f.u) = at;
    if (f.p.rewrite() >= 1 && r <= 0) return 0;
    if (o + m > f.len) {
      if (f.p.rewrite() == 0) {
        if (f.p.state(b) == DIRTY && !write_buffer(f, b, false)) return 1;
        if (!read_ahead(f, b)) return 1;
      }
      f.p.current() = 3 - b;
    }
  }
  return 0;
}

int64_t settle_page_buffers(int64_t c) {
  const PageBuffers p(c);
  for (int b = 1; b <= 2; ++b) {
    if (p.state(b) <= DIRTY && p.handle(b) == 0) continue;
    if (zyk__wait_(&p.handle(b)) != 0) return 1;
    if (p.state(b) > DIRTY) p.state(b) = CLEAN;
  }
  return 0;
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__zykeek_(const int64_t* lup, const double* daddrp, const int64_t* mode) {
  const int64_t lu = *lup;
  double daddr = std::trunc(*daddrp);
  if (!unit_open(lu) || daddr > kMaxWordAddress) return position_error(lu, *daddrp);
  const int u = int(lu);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  if (daddr > 0) {
    // The buffers are written back first: the words they hold count among
    // those written.
    if (kind > 0 && zyk__fflush_(&lu) != 0) return 1;
    if (daddr > fr8_at(fr8::HIGHWORD, u) + 1) return position_error(lu, daddr);
    if (kind > 0 && !arrange(Paged(lu, kind), daddr, *mode)) return 1;
  } else {
    if (rewind_unit(u, kind) != 0) return 1;
    daddr = 1;
  }
  fr8_at(fr8::SEQPOS, u) = daddr;
  if (kind > 0) PageBuffers(kind).rewrite() = 0;
  return 0;
}

int64_t zyk__fflush_(const int64_t* lu) {
  InternalCall call(rid::fflush);
  if (!unit_open(*lu) || fil_at(fil::MEMKIND, int(*lu)) <= 0) return 0;
  const Paged f(*lu, fil_at(fil::MEMKIND, int(*lu)));
  for (int b = 1; b <= 2; ++b)
    if (!settle(f, b)) return 1;
  for (int b = 1; b <= 2; ++b)
    if (f.p.state(b) == DIRTY && !write_buffer(f, b, true)) return 1;
  f.p.rewrite() = 0;
  return 0;
}

}  // extern "C"
