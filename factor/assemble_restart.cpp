// The restart point of an assemble-and-factor call and the restart records
// of the files it writes.
#include "factor/assemble_body.hpp"
#include "factor/restart_record.hpp"

namespace zyk::asmfac {

// Restart point ISEG1 (the block column holding LOWASM, LOWASM moved to its
// first equation) and last eliminated block column IBLKE (the one holding
// NEQSUB − 1).
template <class K>
int64_t Body<K>::restart_point() {
  if (ipar(P::LOWASM) < 2) {
    ipar(P::LOWASM) = 1;
    iseg1_ = 1;
  } else {
    iseg1_ = 0;
    for (int64_t s = 1; s <= nseg_; ++s)
      if (lasteq_[s - 1] >= ipar(P::LOWASM)) {
        iseg1_ = s;
        break;
      }
    if (iseg1_ == 0) return raise_error(err::LOWASM, {ipar(P::LOWASM), neq_});
    ipar(P::LOWASM) = iseg1_ == 1 ? 1 : lasteq_[iseg1_ - 2] + 1;
  }
  if (restart_records() != 0) return 1;
  iblke_ = nseg_;
  if (ipar(P::NEQSUB) <= neq_) {
    for (int64_t s = 1; s <= nseg_; ++s)
      if (lasteq_[s - 1] >= ipar(P::NEQSUB) - 1) {
        iblke_ = s;
        break;
      }
  }
  return 0;
}

// The restart records of the files the call writes from block column ISEG1
// on. A factor on disk refuses a restart point past its first block column
// that is not safe (error 34: the restart equation, and the first equation
// not yet safe): the block columns before ISEG1 are taken as factored. A
// factor on disk without a record has none safe (a file never factored, or
// one whose run was killed before it wrote one). Before any record is
// written again, the record of each file written (the factor, the assembled
// copy) comes down to ISEG1 - 1, and a factor gets one whatever IREST says;
// under IREST the driver raises it block column by block column, and the
// end of the call raises it to the last.
template <class K>
int64_t Body<K>::restart_records() {
  auto lower = [&](const int64_t* l, bool start) -> int64_t {
    int64_t safe = -1;
    if (factor::read_safe_column(l, &safe) != 0) return 1;
    if (safe < 0 && !start) return 0;
    return safe >= 0 && safe < iseg1_ ? 0 : factor::record_safe_column(l, iseg1_ - 1);
  };
  if (ifact_) {
    int64_t safe = -1;
    if (factor::read_safe_column(c_.luf, &safe) != 0) return 1;
    if (safe < 0 && factor::keeps_record(c_.luf)) safe = 0;
    if (safe >= 0 && iseg1_ > safe + 1)
      return raise_error(err::VALUE, {ipar(P::LOWASM), safe < 1 ? 1 : lasteq_[safe - 1] + 1});
  }
  if (isavea_ && lower(c_.luao, false) != 0) return 1;
  return ifact_ ? lower(c_.luf, true) : 0;
}

// The steps of this file for the five types.
#define ZYK_STEPS(t, K) template int64_t Body<K>::restart_point();
ZYK_FOR_EACH_KIND(ZYK_STEPS)
#undef ZYK_STEPS

}  // namespace zyk::asmfac
