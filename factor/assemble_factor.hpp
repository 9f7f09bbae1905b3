// The assemble and factor entry points of the five data types:
//   xxda_  (LUS, NSUB, LUA)                       assemble only, ids 6-10
//   xxdf_  (LUA, LUF, LUX, LUXOUT, NRHS)          factor (assembling on the way), ids 18-22
//   xxdaf_ (LUAI, COEF, NUMAI, LUS, NSUB, LUAO, LUF, LUX, LUXOUT, NRHS)   ids 23-27
// and the internal twin zyk__xxdaf_ of xxdaf_ (the same body without the
// routine stack, argument echo and banners). The body checks the request,
// loads the storage parameters of the master list for the call, lays out its
// regions, plans the record pool and runs the profile, block or slab
// factorization driver. Every entry
// returns normally; with IERROR set a failure leaves NERROR set and the
// library as it was before the call (pool, regions, parameters, stack).
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_DA(name) void name(const int64_t* lus, const int64_t* nsub, int64_t* lua);
#define ZYK_DF(name)                                                                           \
  void name(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout, const int64_t* nrhs);
#define ZYK_DAF(name)                                                                          \
  void name(const int64_t* luai, const double* coef, const int64_t* numai, const int64_t* lus, \
            const int64_t* nsub, int64_t* luao, int64_t* luf, const int64_t* lux,             \
            int64_t* luxout, const int64_t* nrhs);
ZYK_DA(rsda_) ZYK_DA(rnda_) ZYK_DA(chda_) ZYK_DA(csda_) ZYK_DA(cnda_)
ZYK_DF(rsdf_) ZYK_DF(rndf_) ZYK_DF(chdf_) ZYK_DF(csdf_) ZYK_DF(cndf_)
ZYK_DAF(rsdaf_) ZYK_DAF(rndaf_) ZYK_DAF(chdaf_) ZYK_DAF(csdaf_) ZYK_DAF(cndaf_)
ZYK_DAF(zyk__rsdaf_) ZYK_DAF(zyk__rndaf_) ZYK_DAF(zyk__chdaf_) ZYK_DAF(zyk__csdaf_) ZYK_DAF(zyk__cndaf_)
#undef ZYK_DA
#undef ZYK_DF
#undef ZYK_DAF
}
