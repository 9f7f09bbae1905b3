#include "factor/assemble_factor.hpp"

#include <algorithm>
#include <optional>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/text/prtmsg.hpp"
#include "factor/assemble_body.hpp"
#include "files/list_checks.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::asmfac {
namespace {

// The routine ids of each type, indexed by ITYPE - 1.
constexpr int64_t kIdDa[] = {rid::RSDA, rid::RNDA, rid::CHDA, rid::CSDA, rid::CNDA};
constexpr int64_t kIdDf[] = {rid::RSDF, rid::RNDF, rid::CHDF, rid::CSDF, rid::CNDF};

const int64_t kZeroList[lua::WORDS] = {};

template <class K>
void assemble_factor(const Call& c, int selector) {
  // The user entry holds the stack entry and the dashboard record (ended
  // first); the internal twin neither.
  const int64_t id = kIdDaf[K::itype - 1];
  std::optional<UserCall> call;
  if (selector == 1) call.emplace(id);
  const RoutineRecord watch(id, selector == 1 && ipar(P::IWATCH) > 0);
  if (selector == 1) {
    int64_t* echo = &zykdat_[dat::ARG_ECHO];
    echo[0] = zyk__locimd_(c.luai);
    echo[1] = c.numai >= 1 ? zyk__locrmd_(c.coef) : 0;
    echo[2] = c.numai;
    echo[3] = zyk__locimd_(c.lus);
    echo[4] = c.nsub;
    echo[5] = zyk__locimd_(c.luao);
    echo[6] = zyk__locimd_(c.luf);
    echo[7] = zyk__locimd_(c.lux);
    echo[8] = zyk__locimd_(c.luxout);
    echo[9] = c.nrhs;
    zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], c.nrhs);
    const int64_t bits = ipar(P::IPRF) | ipar(P::IPRA);
    if (((bits & kBanner) && zyk__prt42_() != 0) || ((bits & kHeading) && zyk__prt44_() != 0)) return;
  }
  if (run_call<K>(c, selector) != 0) return;
  if (selector == 1 && (ipar(P::IPRF) & kBanner)) zyk__prt06_();
}

template <class K>
void assemble_only(const int64_t* lus, const int64_t* nsub, int64_t* lua) {
  const int64_t id = kIdDa[K::itype - 1];
  UserCall call(id);
  const RoutineRecord watch(id, ipar(P::IWATCH) > 0);
  int64_t* echo = &zykdat_[dat::ARG_ECHO];
  echo[0] = zyk__locimd_(lus);
  echo[1] = *nsub;
  echo[2] = zyk__locimd_(lua);
  if ((ipar(P::IPRA) & kBanner) && zyk__prt03_() != 0) return;
  if ((ipar(P::IPRA) & kHeading) && zyk__prt15_() != 0) return;
  if (startup_state() == kRestricted) {
    raise_error(err::ZYKINI);
    return;
  }
  const int64_t mdatau = ipar(P::MDATAU);
  if (mdatau != 1) ipar(P::MDATAU) = 0;
  int64_t none[lua::WORDS] = {};
  int64_t none2[lua::WORDS] = {};
  int64_t nonex[lux::WORDS] = {};
  Call c{kZeroList, nullptr, 0, lus, *nsub, lua, none, nonex, none2, 0, kDaArgs};
  // Only an error of this call ends it here; an earlier one stays recorded.
  const int64_t nerror = ipar(P::NERROR);
  ipar(P::NERROR) = 0;
  assemble_factor<K>(c, 2);
  ipar(P::MDATAU) = mdatau;
  if (ipar(P::NERROR) != 0 && ipar(P::IERROR) != 0) return;
  ipar(P::NERROR) = nerror;
  if (ipar(P::IPRA) & kBanner) zyk__prt04_();
}

template <class K>
void factor_only(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout,
                 const int64_t* nrhs) {
  const int64_t id = kIdDf[K::itype - 1];
  UserCall call(id);
  const RoutineRecord watch(id, ipar(P::IWATCH) > 0);
  int64_t* echo = &zykdat_[dat::ARG_ECHO];
  echo[0] = zyk__locimd_(lua);
  echo[1] = zyk__locimd_(luf);
  echo[2] = zyk__locimd_(lux);
  echo[3] = zyk__locimd_(luxout);
  echo[4] = *nrhs;
  if ((ipar(P::IPRF) & kBanner) && zyk__prt05_() != 0) return;
  if ((ipar(P::IPRF) & kHeading) && zyk__prt17_() != 0) return;
  if (startup_state() == kRestricted) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lua == nullptr) {
    files::missing_list({kDfArgs.luai});
    return;
  }
  const int64_t mdatau = ipar(P::MDATAU);
  const double one[2] = {1.0, 0.0};
  int64_t none[lua::WORDS] = {};
  const bool user = lua[lua::ENTRY] == 0 && mdatau == 2;
  if (!user) ipar(P::MDATAU) = 0;
  Call c{lua, one, user ? 0 : 1, kZeroList, 0, none, luf, lux, luxout, *nrhs, kDfArgs};
  // Only an error of this call ends it here; an earlier one stays recorded.
  const int64_t nerror = ipar(P::NERROR);
  ipar(P::NERROR) = 0;
  assemble_factor<K>(c, 2);
  ipar(P::MDATAU) = mdatau;
  if (ipar(P::NERROR) != 0 && ipar(P::IERROR) != 0) return;
  ipar(P::NERROR) = nerror;
  if (ipar(P::IPRF) & kBanner) zyk__prt06_();
}

}  // namespace
}  // namespace zyk::asmfac

using namespace zyk::asmfac;

extern "C" {
#define ZYK_ENTRIES(t, K)                                                                       \
  void t##da_(const int64_t* lus, const int64_t* nsub, int64_t* lua) {                        \
    assemble_only<K>(lus, nsub, lua);                                                          \
  }                                                                                            \
  void t##df_(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout,                \
              const int64_t* nrhs) {                                                           \
    factor_only<K>(lua, luf, lux, luxout, nrhs);                                               \
  }                                                                                            \
  void t##daf_(const int64_t* luai, const double* coef, const int64_t* numai,                  \
               const int64_t* lus, const int64_t* nsub, int64_t* luao, int64_t* luf,           \
               const int64_t* lux, int64_t* luxout, const int64_t* nrhs) {                     \
    assemble_factor<K>({luai, coef, *numai, lus, *nsub, luao, luf, lux, luxout, *nrhs}, 1);    \
  }                                                                                            \
  void zyk__##t##daf_(const int64_t* luai, const double* coef, const int64_t* numai,           \
                      const int64_t* lus, const int64_t* nsub, int64_t* luao, int64_t* luf,    \
                      const int64_t* lux, int64_t* luxout, const int64_t* nrhs) {              \
    assemble_factor<K>({luai, coef, *numai, lus, *nsub, luao, luf, lux, luxout, *nrhs}, 2);    \
  }
ZYK_ENTRIES(rs, RS)
ZYK_ENTRIES(rn, RN)
ZYK_ENTRIES(ch, CH)
ZYK_ENTRIES(cs, CS)
ZYK_ENTRIES(cn, CN)
#undef ZYK_ENTRIES
}
