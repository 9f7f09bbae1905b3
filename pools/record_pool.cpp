// The record buffer pool: slot table, regions, finds, the read-ahead engine,
// the request codes, the trace and the release shared by every instance.
#include "pools/record_pool.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/records/slots.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/buffer_table.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::iopool {
namespace {

int64_t* int_word(int64_t off) { return reinterpret_cast<int64_t*>(pool_word(off)); }

bool has_table(const Control& k) { return k.nslot > 0 && k.imd2 >= k.imd1; }

// Integer offset of slot array A, 0 without a table.
int64_t array_pos(const Control& k, Array a) { return has_table(k) ? k.imd1 + a * k.nslot : 0; }

int64_t find_key(const Slots& t, int64_t lu, int64_t irec) {
  for (int64_t i = 0; i < t.n; ++i)
    if (t.file[i] == lu && t.record[i] == irec) return i;
  return -1;
}

int64_t find_address(const Slots& t, int64_t addr) {
  for (int64_t i = 0; i < t.n; ++i)
    if (t.address[i] == addr) return i;
  return -1;
}

// Waits for the transfer in flight on slot I, if any.
int64_t settle(const Slots& t, int64_t i) {
  return t.handle[i] == 0 ? 0 : zyk__wait_(&t.handle[i]);
}

// Slot I now holds record IREC of unit LU. A released copy of the same record
// in another slot is stale from here on: it loses its key, so that a later
// find cannot hand it out instead of this one.
void rekey(const Slots& t, int64_t i, int64_t lu, int64_t irec) {
  for (int64_t j = 0; j < t.n; ++j)
    if (j != i && t.file[j] == lu && t.record[j] == irec && t.iuse[j] == 0 &&
        (t.ihold == nullptr || t.ihold[j] == 0)) {
      t.file[j] = 0;
      t.record[j] = 0;
    }
  t.file[i] = lu;
  t.record[i] = irec;
}

int64_t lower(int64_t n) { return std::max<int64_t>(0, n - 1); }

// The write-pending slots of a write or wait request: with asynchronous I/O
// (and always before their hold goes) their writes are waited for; with
// RELEASE their write flag and hold are released.
int64_t settle_writes(const Slots& t, bool release) {
  const bool async = ipar(P::IOSYNC) == 0;
  for (int64_t i = 0; i < t.n; ++i) {
    if (t.ihold[i] != 1) continue;
    if ((async || release) && settle(t, i) != 0) return 1;
    if (release) {
      t.ihold[i] = 0;
      t.iuse[i] = lower(t.iuse[i]);
    }
  }
  return 0;
}

bool on_disk(int64_t lu) {
  return lu >= 1 && lu <= kMaxUnits && fil_at(fil::MEMKIND, int(lu)) == memkind::DISK;
}

std::string region_name(const Instance& in, const char* suffix) {
  return std::string(in.region) + suffix;
}

// The name of routine ID without its trailing blanks.
std::string name_of(int64_t id) {
  std::string n = routine_name(int(id));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

}  // namespace

int64_t not_found(const Instance& in, int64_t lu, int64_t irec, int64_t addr) {
  const Control& k = control();
  return raise_error(err::BUFFULL, {k.nslot, lu, irec, addr, array_pos(k, A_ADDRESS),
                                   array_pos(k, A_FILE), array_pos(k, A_RECORD),
                                   array_pos(k, A_IUSE), in.ihold ? array_pos(k, A_IHOLD) : 0});
}

Slots slots() {
  const Control& k = control();
  if (!has_table(k)) return {};
  Slots t;
  t.n = k.nslot;
  t.file = int_word(array_pos(k, A_FILE));
  t.record = int_word(array_pos(k, A_RECORD));
  t.handle = int_word(array_pos(k, A_HANDLE));
  t.iuse = int_word(array_pos(k, A_IUSE));
  t.address = int_word(array_pos(k, A_ADDRESS));
  if (k.narrays > A_IHOLD) t.ihold = int_word(array_pos(k, A_IHOLD));
  return t;
}

std::string_view trimmed(const char* s, int64_t len) {
  std::string_view v(s, size_t(std::max<int64_t>(len, 0)));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return v;
}

bool in_memory(int64_t lu) {
  return lu >= 1 && lu <= kMaxUnits && fil_at(fil::TYPE, int(lu)) != 0 &&
         fil_at(fil::MEMKIND, int(lu)) < 0;
}

int64_t place(int64_t lu, int64_t irec) {
  return fil_at(fil::BASE, int(lu)) + control().lenrlu * (irec - 1);
}

void begin_plan(const Instance& in) {
  Control& k = control();
  if (k.owner != 0) {
    const std::string msg = std::string(" ZYK__") + in.region + "1: PLAN WHILE THE POOL OF " +
                            name_of(k.owner) + " IS HELD";
    stop_run(msg.c_str());
  }
  k = Control{};
  k.owner = in.id;
  k.narrays = in.ihold ? 6 : 5;
  k.imd1 = k.rmd1 = 1;
}

const int64_t* begin_factor_plan(const Instance& in, const int64_t* iscr, const int64_t* iinp,
                                 const int64_t* luai, const int64_t* isavea, const int64_t* luao,
                                 const int64_t* ifact, const int64_t* luf) {
  const int64_t* lua = (*ifact & 1) ? luf : (*isavea & 1) ? luao : (*iinp & 1) ? luai : nullptr;
  if (lua == nullptr) {
    raise_error(err::NOWORK);
    return nullptr;
  }
  begin_plan(in);
  Control& k = control();
  k.iscr = *iscr & 1;
  k.iinp = *iinp & 1;
  k.isavea = *isavea & 1;
  k.ifact = *ifact & 1;
  k.input_mode = (!k.ifact && !k.isavea) ? 1 : 0;
  k.lenrlu = lua[lua::LENRLU];
  k.numseg = lua[lua::NUMSEG];
  k.idtype = lua[lua::IDTYPE];
  k.lul = lua[lua::LUNIT];
  const bool two = lua[lua::ISYM] == sym::NONSYMMETRIC && ipar(P::LUOK) == 0;
  k.nfile = two ? 2 : 1;
  k.luu = two ? lua[lua::UUNIT] : k.lul;
  return lua;
}

void require_plan(const Instance& in) {
  if (control().owner == in.id) return;
  const std::string msg = std::string(" ZYK__") + in.region + "2: REQUEST WITHOUT A PLANNED POOL";
  stop_run(msg.c_str());
}

int64_t obtain_regions(const Instance& in, int64_t want, int64_t minimum, int64_t buffer_limit,
                       int64_t size_detail) {
  Control& k = control();
  const std::string pname = region_name(in, "_Pointers"), bname = region_name(in, "_Buffers");
  const int64_t plen = int64_t(pname.size()), blen = int64_t(bname.size());
  const int64_t iwords = k.narrays * want, maxlmd = ipar(P::MAXLMD);
  zyk__getimd_(&iwords, &k.imd1, &k.imd2, &maxlmd, pname.data(), &plen);
  const bool complex = k.idtype == dtype::COMPLEX;
  int64_t first = 0, words = 0;
  if (complex) {
    const int64_t cwords = want * k.lenrlu / 2;
    zyk__getcmd_(&cwords, &k.rmd1, &k.rmd2, &buffer_limit, bname.data(), &blen);
    first = 2 * k.rmd1;
    words = 2 * (k.rmd2 - k.rmd1 + 1);
  } else {
    const int64_t rwords = want * k.lenrlu;
    zyk__getrmd_(&rwords, &k.rmd1, &k.rmd2, &buffer_limit, bname.data(), &blen);
    first = k.rmd1;
    words = k.rmd2 - k.rmd1 + 1;
  }
  // A region longer than asked (rounding) gives no slot beyond the pointer
  // arrays sized for WANT; a short pointer region bounds the slots as well.
  const int64_t ptr_slots = (k.imd2 - k.imd1 + 1) / k.narrays;
  k.nslot = k.lenrlu > 0 ? std::min({words / k.lenrlu, want, ptr_slots}) : 0;
  if (k.nslot < minimum || k.nslot < 1) {
    const int64_t b1 = in.pointer_bounds ? k.imd1 : k.rmd1,
                  b2 = in.pointer_bounds ? k.imd2 : k.rmd2, idtype = k.idtype;
    k.nslot = 0;
    abandon(in);
    return raise_error(err::MEMORY, {b1, b2, size_detail, idtype});
  }
  const Slots t = slots();
  for (int64_t i = 0; i < t.n; ++i) {
    t.file[i] = t.record[i] = t.handle[i] = t.iuse[i] = 0;
    if (t.ihold) t.ihold[i] = 0;
    t.address[i] = first + i * k.lenrlu;
  }
  return 0;
}

int64_t release(const Instance& in) {
  Control& k = control();
  if (k.owner != in.id) return 0;
  int64_t status = 0;
  // A transfer still in flight (after an error return, or a read-ahead past
  // the caller's last request) would land in memory the pool gives back.
  const Slots t = slots();
  for (int64_t i = 0; i < t.n; ++i)
    if (settle(t, i) != 0) status = 1;
  // The integer and real regions go back by their exact bounds: a short
  // grant may have an odd length, which the typed returns would round past
  // the region's end.
  if (k.imd2 >= k.imd1) zyk__retreg(k.imd1, k.imd2);
  if (k.rmd2 >= k.rmd1) {
    if (k.idtype == dtype::COMPLEX)
      zyk__retcmd_(&k.rmd1, &k.rmd2);
    else
      zyk__retreg(k.rmd1, k.rmd2);
  }
  k = Control{};
  return status;
}

void abandon(const Instance& in) {
  const int64_t nerror = ipar(P::NERROR);
  release(in);
  ipar(P::NERROR) = nerror;
}

int64_t read_ahead(const Instance& in, Order& order) {
  const Slots t = slots();
  if (t.n < in.min_readahead) return 0;
  const Control& k = control();
  const int64_t one = 1;
  for (;;) {
    const std::optional<Action> a = order.current();
    if (!a || a->rec > a->gate) return 0;
    const int64_t st =
        a->kind == Action::Claim
            ? zyk__ioget_(&a->lu, &a->rec, &t.n, t.file, t.record, t.address, t.handle, t.iuse)
            : zyk__ioread_(&a->lu, &a->rec, &one, &k.lenrlu, &t.n, t.file, t.record, t.address,
                           t.handle, t.iuse);
    if (st == slot::NONE) return 0;
    if (st != slot::FOUND) return 1;
    order.step();
  }
}

int64_t trace(const Instance& in, int64_t mode, int64_t addr, int64_t lu, int64_t irec,
              std::string_view op) {
  if ((ipar(in.print_param) & kTraceBit) == 0) return 0;
  const Slots t = slots();
  const int64_t id = in.id, nbuf = t.n;
  // Without an IHOLD array the column prints 0 and the array is not read.
  const int64_t* ihold = t.ihold ? t.ihold : t.iuse;
  return zyk__prt62_(&id, &mode, &addr, &lu, &irec, op.data(), &nbuf, t.address, t.file, t.record,
                     t.iuse, ihold, int64_t(op.size())) == 0
             ? 0
             : 1;
}

int64_t factor_request(const Instance& in, Order& order, std::string_view op, int64_t lu,
                       int64_t irec, int64_t* addr) {
  Control& k = control();
  const Slots t = slots();
  const char first = op.empty() ? ' ' : op[0];
  const bool release_written = op.size() > 1 && op[1] == 'F';
  if (op == "A") {
    if (k.input_mode == 0 && lu != 0 && in_memory(lu)) {
      if (irec >= 1) {
        *addr = place(lu, irec);
        return 0;
      }
      if (t.n >= 1) {
        *addr = t.address[0];
        return 0;
      }
      return not_found(in, lu, irec, *addr);
    }
    const int64_t i = find_key(t, lu, irec);
    if (i < 0) return not_found(in, lu, irec, *addr);
    *addr = t.address[i];
    return trace(in, 2, *addr, lu, irec, op);
  }
  if (op == "R") {
    if (in_memory(lu)) {
      *addr = place(lu, irec);
      return 0;
    }
    const int64_t i = find_key(t, lu, irec);
    if (i < 0) {
      *addr = 0;
      return not_found(in, lu, irec, 0);
    }
    // A pending write leaves the buffer's words as they are: only a read in
    // flight is waited for.
    if (t.ihold[i] == 0 && settle(t, i) != 0) return 1;
    *addr = t.address[i];
    return trace(in, 2, *addr, lu, irec, op);
  }
  if (op == "F") {
    if (t.n < 2) return 0;
    const int64_t i = find_address(t, *addr);
    if (i < 0) return not_found(in, lu, irec, *addr);
    rekey(t, i, lu, irec);
    t.iuse[i] = lower(t.iuse[i]);
    if (t.iuse[i] == 0 && t.ihold[i] == 1) {
      if (settle(t, i) != 0) return 1;
      t.ihold[i] = 0;
    }
  } else if (first == 'W') {
    order.written(lu, irec, op);
    if (in_memory(lu)) {
      const int64_t to = place(lu, irec);
      if (to != *addr) std::memmove(pool_word(to), pool_word(*addr), size_t(8 * k.lenrlu));
      return 0;
    }
    // "WN" leaves the earlier writes in flight: the caller releases each of
    // their buffers later with "F", which waits for that write alone.
    const bool leave_earlier = op.size() > 1 && op[1] == 'N';
    if (!leave_earlier && settle_writes(t, release_written) != 0) return 1;
    const int64_t i = find_address(t, *addr);
    if (i < 0) return not_found(in, lu, irec, *addr);
    // The buffer's own transfer in flight ends before a new one starts.
    if (settle(t, i) != 0) return 1;
    const int64_t ioff = 0, wait = 0;
    if (zyk__write3_(&lu, &irec, &k.lenrlu, &ioff, &t.address[i], &k.lenrlu, &t.handle[i], &wait) !=
        0)
      return 1;
    rekey(t, i, lu, irec);
    t.ihold[i] = 1;
    // The hold is released by a later "WF", "SF" or "E", after the write has
    // been waited for; until then no claim may take the buffer, even when
    // the caller had already given its hold back.
    t.iuse[i] = std::max<int64_t>(t.iuse[i], 1);
  } else if (first == 'S') {
    if (on_disk(lu) && settle_writes(t, release_written) != 0) return 1;
  } else if (op == "E") {
    if (t.n == 0) return 0;
    for (int64_t i = 0; i < t.n; ++i) {
      if (t.ihold[i] != 1) continue;
      if (settle(t, i) != 0) return 1;
      t.ihold[i] = 0;
      t.iuse[i] = lower(t.iuse[i]);
    }
  }
  if (read_ahead(in, order) != 0) return 1;
  return trace(in, 2, *addr, lu, irec, op);
}

int64_t settle_write(const Instance& in, int64_t addr) {
  const Slots t = slots();
  const int64_t i = find_address(t, addr);
  if (i < 0) return not_found(in, 0, 0, addr);
  return t.ihold != nullptr && t.ihold[i] == 1 ? settle(t, i) : 0;
}

int64_t reader_request(const Instance& in, Order& order, std::string_view op, int64_t lu,
                       int64_t irec, int64_t* addr, bool inplace) {
  const Slots t = slots();
  const char first = op.empty() ? ' ' : op[0];
  const std::string_view mark = op.substr(0, std::min<size_t>(op.size(), 1));
  if (first == 'R') {
    if (inplace && in_memory(lu)) {
      *addr = place(lu, irec);
      return 0;
    }
    const int64_t i = find_key(t, lu, irec);
    if (i < 0) {
      *addr = 0;
      return not_found(in, lu, irec, 0);
    }
    if (settle(t, i) != 0) return 1;
    *addr = t.address[i];
    return trace(in, -2, *addr, lu, irec, mark);
  }
  if (first == 'F') {
    if (inplace && lu != 0 && in_memory(lu)) return 0;
    const int64_t i = find_address(t, *addr);
    if (i < 0) return not_found(in, lu, irec, *addr);
    rekey(t, i, lu, irec);
    t.iuse[i] = lower(t.iuse[i]);
  }
  if (read_ahead(in, order) != 0) return 1;
  return trace(in, -2, *addr, lu, irec, mark);
}

}  // namespace zyk::iopool
