// Typed requests for pool memory and the user memory calls. One body serves
// the integer, real and complex forms: a complex word is two real words, and
// its offsets count 16-byte elements from the complex base.
#include "exec/memory/memory_calls.hpp"

#include <cstring>
#include <string_view>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;

enum Kind : int { INT = 0, REAL = 1, COMPLEX = 2 };

struct KindInfo {
  const char* request;     // name of the internal request in messages
  std::string_view whole;  // region name of the user get
  std::string_view local;  // region name of the per-thread get
  int64_t bytes;           // bytes of one element
  int get_id, ret_id, local_id, local_ret_id, req_id, rel_id;
};

constexpr KindInfo kKinds[] = {
    {"zyk__getimd", "USER_INT_DATA", "LOCAL_INT_DATA", 8, rid::ZYKIMG, rid::ZYKIMR, rid::ZYKILG, rid::ZYKILR,
     rid::getimd, rid::retimd},
    {"zyk__getrmd", "USER_R*8_DATA", "LOCAL_R*8_DATA", 8, rid::ZYKRMG, rid::ZYKRMR, rid::ZYKRLG, rid::ZYKRLR,
     rid::getrmd, rid::retrmd},
    {"zyk__getcmd", "USER_C*16_DATA", "LOCAL_C*16_DATA", 16, rid::ZYKCMG, rid::ZYKCMR, rid::ZYKCLG, rid::ZYKCLR,
     rid::getcmd, rid::retcmd},
};

// The checking address routine of each kind.
struct CheckInfo {
  const char* routine;
  const char* what;
  const char* base_label;
  int base;
  int64_t bytes;
};
constexpr CheckInfo kChecks[] = {
    {"zyk__locick", "Integer", "&imd", mem::IBASE, 8},
    {"zyk__locrck", "Real*8", "&rmd", mem::RBASE, 8},
    {"zyk__loccck", "Complex*16", "&cmd", mem::CBASE, 16},
};

int64_t byte_offset(const void* x, int base) {
  return int64_t(reinterpret_cast<uintptr_t>(x) - uintptr_t(zykmem_[base]));
}

int64_t plain_offset(const void* x, int base, int64_t bytes) {
  const int64_t d = byte_offset(x, base);
  return d % bytes ? 0 : d / bytes;
}

// Prints that X is not aligned for the check C and stores error 11 with its
// details (base, byte offset, address, element bytes).
void misaligned(const void* x, const CheckInfo& c, int64_t d) {
  unit_printf(kOut, "\n%s: %s address is not aligned\n%s: %s...=%llu\n%s: offset.=%lld\n%s: &i.....=%p\n",
              c.routine, c.what, c.routine, c.base_label, (unsigned long long)zykmem_[c.base], c.routine,
              ll(d), c.routine, x);
  unit_flush(kOut);
  set_error(err::ALIGN, {zykmem_[c.base], d, zyk__loc_(x), c.bytes});
}

int64_t checked_offset(const void* x, const CheckInfo& c) {
  const int64_t d = byte_offset(x, c.base);
  if (d % c.bytes == 0) return d / c.bytes;
  misaligned(x, c, d);
  fatal_error(err::ALIGN);
}

// The internal request of kind K; nothing given is MD1 = 1, MD2 = 0 in every
// kind.
void get_words(Kind k, int64_t n, int64_t* md1, int64_t* md2, int64_t maxlmd, const char* name,
               int64_t lename) {
  InternalCall call(kKinds[k].req_id);
  if (lename < 1 || lename > kRegionNameLen) {
    const ll me = zyk__mynode_();
    const char* r = kKinds[k].request;
    const int shown = name ? int(strnlen(name, 15)) : 0;
    unit_printf(kOut, "\n%s:%3lld:File name too long.\n%s:%3lld:File name length = %lld\n%s:%3lld:File name = %.*s\n",
                r, me, r, me, ll(lename), r, me, shown, name ? name : "");
    unit_flush(kOut);
    fatal_error(err::ARRAY, {zyk__loc_(name), 1, lename});
  }
  // Every region has an even length, so a complex element never straddles two.
  const int64_t words = k == COMPLEX ? 2 * n : n + n % 2;
  int64_t a = 1, b = 0;
  zyk__getreg(words, &a, &b, maxlmd, name, lename);
  if (b < a) {
    *md1 = 1;
    *md2 = 0;
  } else if (k == COMPLEX) {
    *md1 = a / 2;
    *md2 = (b - 1) / 2;
  } else {
    *md1 = a;
    *md2 = b;
  }
}

// MD2 may be the end that was asked for or the end that was given; the
// region table accepts either (a region given short can end on an odd word).
void return_words(Kind k, int64_t md1, int64_t md2) {
  InternalCall call(kKinds[k].rel_id);
  if (k == COMPLEX)
    zyk__retreg(2 * md1, 2 * md2 + 1);
  else
    zyk__retreg(md1, md2);
}

// Argument echo of a user call and the details of its possible error 15.
void echo(Kind k, const void* a, const int64_t* ioff, int64_t n) {
  zykdat_[dat::ARG_ECHO] = checked_offset(a, kChecks[k]);
  zykdat_[dat::ARG_ECHO + 1] = zyk__loc_(ioff);
  zykdat_[dat::ARG_ECHO + 2] = n;
  zykdat_[dat::DETAIL + 3] = n;
  zykdat_[dat::DETAIL + 4] = k;
}

// A user get of N elements; PER_THREAD asks for MAXCPU copies, each rounded
// up to whole pages, with the length of one copy written back to N.
void user_get(Kind k, const void* a, int64_t* ioff, int64_t* n, bool per_thread) {
  const KindInfo& info = kKinds[k];
  UserCall call(per_thread ? info.local_id : info.get_id);
  const int64_t asked = *n;
  echo(k, a, ioff, asked);
  if (per_thread && zyk__mynode_() != 0) {
    raise_error(err::PARENT, {0, zyk__mynode_(), asked, k});
    return;
  }
  if (asked < 1) {
    raise_error(err::MEMORY, {asked, 0, asked, k});
    return;
  }
  int64_t count = asked, stripe = ipar(P::MAXLMD), copies = 1;
  std::string_view name = info.whole;
  if (per_thread) {
    // One page-aligned stripe per copy.
    stripe = round_up(asked * info.bytes, std::max<int64_t>(ipar(P::LPAGE), 1));
    *n = stripe / info.bytes;
    copies = std::max<int64_t>(ipar(P::MAXCPU), 1);
    count = *n * copies;
    name = info.local;
  }
  int64_t md1 = 1, md2 = 0;
  get_words(k, count, &md1, &md2, stripe, name.data(), int64_t(name.size()));
  if (md2 - md1 + 1 >= count) {
    *ioff = md1;
    return;
  }
  // A short region is given back: the caller never learns where it is.
  if (md2 >= md1) return_words(k, md1, md2);
  raise_error(err::MEMORY, {md1, md2, asked, k});
}

// A user return of what a get left in IOFF and N.
void user_return(Kind k, const void* a, const int64_t* ioff, int64_t n, bool per_thread) {
  const KindInfo& info = kKinds[k];
  UserCall call(per_thread ? info.local_ret_id : info.ret_id);
  echo(k, a, ioff, n);
  const int64_t copies = per_thread ? std::max<int64_t>(ipar(P::MAXCPU), 1) : 1;
  const int64_t count = (k == COMPLEX ? n : n + n % 2) * copies;
  if (per_thread && zyk__mynode_() != 0) {
    raise_error(err::PARENT, {*ioff, *ioff + count - 1, n, k});
    return;
  }
  if (k == COMPLEX)
    zyk__retreg(2 * *ioff, 2 * (*ioff + count) - 1);
  else
    zyk__retreg(*ioff, *ioff + count - 1);
}

}  // namespace

int64_t checked_real_offset(const void* x, int64_t* off) {
  const CheckInfo& c = kChecks[REAL];
  const int64_t d = byte_offset(x, c.base);
  if (d % c.bytes == 0) {
    *off = d / c.bytes;
    return 0;
  }
  misaligned(x, c, d);
  return raise_error(err::ALIGN);
}

int64_t checked_complex_offset(const void* x, int64_t* off) {
  const CheckInfo& c = kChecks[COMPLEX];
  const int64_t d = byte_offset(x, c.base);
  if (d % c.bytes == 0) {
    *off = d / c.bytes;
    return 0;
  }
  misaligned(x, c, d);
  return raise_error(err::ALIGN);
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__getimd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd, const char* name,
                  const int64_t* lename) {
  get_words(INT, *n, md1, md2, *maxlmd, name, *lename);
}
void zyk__getrmd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd, const char* name,
                  const int64_t* lename) {
  get_words(REAL, *n, md1, md2, *maxlmd, name, *lename);
}
void zyk__getcmd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd, const char* name,
                  const int64_t* lename) {
  get_words(COMPLEX, *n, md1, md2, *maxlmd, name, *lename);
}
void zyk__retimd_(const int64_t* md1, const int64_t* md2) { return_words(INT, *md1, *md2); }
void zyk__retrmd_(const int64_t* md1, const int64_t* md2) { return_words(REAL, *md1, *md2); }
void zyk__retcmd_(const int64_t* md1, const int64_t* md2) { return_words(COMPLEX, *md1, *md2); }

void zykimg_(int64_t* a, int64_t* ioff, const int64_t* n) {
  int64_t m = *n;
  user_get(INT, a, ioff, &m, false);
}
void zykrmg_(double* a, int64_t* ioff, const int64_t* n) {
  int64_t m = *n;
  user_get(REAL, a, ioff, &m, false);
}
void zykcmg_(double* a, int64_t* ioff, const int64_t* n) {
  int64_t m = *n;
  user_get(COMPLEX, a, ioff, &m, false);
}
void zykimr_(int64_t* a, const int64_t* ioff, const int64_t* n) { user_return(INT, a, ioff, *n, false); }
void zykrmr_(double* a, const int64_t* ioff, const int64_t* n) { user_return(REAL, a, ioff, *n, false); }
void zykcmr_(double* a, const int64_t* ioff, const int64_t* n) { user_return(COMPLEX, a, ioff, *n, false); }

void zykilg_(int64_t* a, int64_t* ioff, int64_t* n) { user_get(INT, a, ioff, n, true); }
void zykrlg_(double* a, int64_t* ioff, int64_t* n) { user_get(REAL, a, ioff, n, true); }
void zykclg_(double* a, int64_t* ioff, int64_t* n) { user_get(COMPLEX, a, ioff, n, true); }
void zykilr_(int64_t* a, const int64_t* ioff, const int64_t* n) { user_return(INT, a, ioff, *n, true); }
void zykrlr_(double* a, const int64_t* ioff, const int64_t* n) { user_return(REAL, a, ioff, *n, true); }
void zykclr_(double* a, const int64_t* ioff, const int64_t* n) { user_return(COMPLEX, a, ioff, *n, true); }

int64_t zyk__locimd_(const void* x) { return plain_offset(x, mem::IBASE, 8); }
int64_t zyk__locrmd_(const void* x) { return plain_offset(x, mem::RBASE, 8); }
int64_t zyk__loccmd_(const void* x) { return plain_offset(x, mem::CBASE, 16); }
int64_t zyk__locick_(const void* x) { return checked_offset(x, kChecks[INT]); }
int64_t zyk__locrck_(const void* x) { return checked_offset(x, kChecks[REAL]); }
int64_t zyk__loccck_(const void* x) { return checked_offset(x, kChecks[COMPLEX]); }

int64_t zyk__loc_(const void* x) { return int64_t(reinterpret_cast<uintptr_t>(x)); }
int64_t zyk__value_(const int64_t* p) { return *reinterpret_cast<const int64_t*>(uintptr_t(*p)); }
void zyk__adrset_(const int64_t* p, const int64_t* v) { *reinterpret_cast<int64_t*>(uintptr_t(*p)) = *v; }

}  // extern "C"
