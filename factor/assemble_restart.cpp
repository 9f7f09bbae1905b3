// The restart point of an assemble-and-factor call and the restart records
// of the files it writes.
#include "factor/assemble_body.hpp"
#include "factor/restart_record.hpp"

namespace zyk::asmfac {
namespace {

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
int64_t restart_records(const Call& c, const Request& r, const int64_t* lasteq, int64_t iseg1) {
  auto lower = [&](const int64_t* l, bool start) -> int64_t {
    int64_t safe = -1;
    if (factor::read_safe_column(l, &safe) != 0) return 1;
    if (safe < 0 && !start) return 0;
    return safe >= 0 && safe < iseg1 ? 0 : factor::record_safe_column(l, iseg1 - 1);
  };
  if (r.ifact) {
    int64_t safe = -1;
    if (factor::read_safe_column(c.luf, &safe) != 0) return 1;
    if (safe < 0 && factor::keeps_record(c.luf)) safe = 0;
    if (safe >= 0 && iseg1 > safe + 1)
      return raise_error(err::VALUE, {ipar(P::LOWASM), safe < 1 ? 1 : lasteq[safe - 1] + 1});
  }
  if (r.isavea && lower(c.luao, false) != 0) return 1;
  return r.ifact ? lower(c.luf, true) : 0;
}

}  // namespace

// Restart point ISEG1 (the block column holding LOWASM, LOWASM moved to its
// first equation) and last eliminated block column IBLKE (the one holding
// NEQSUB − 1), from the table's LASTEQ.
std::optional<Restart> restart_point(const Call& c, const Request& r, const int64_t* lasteq) {
  Restart rs{1, r.nseg};
  if (ipar(P::LOWASM) < 2) {
    ipar(P::LOWASM) = 1;
  } else {
    rs.iseg1 = 0;
    for (int64_t s = 1; s <= r.nseg; ++s)
      if (lasteq[s - 1] >= ipar(P::LOWASM)) {
        rs.iseg1 = s;
        break;
      }
    if (rs.iseg1 == 0) {
      raise_error(err::LOWASM, {ipar(P::LOWASM), r.neq});
      return std::nullopt;
    }
    ipar(P::LOWASM) = rs.iseg1 == 1 ? 1 : lasteq[rs.iseg1 - 2] + 1;
  }
  if (restart_records(c, r, lasteq, rs.iseg1) != 0) return std::nullopt;
  if (ipar(P::NEQSUB) <= r.neq) {
    for (int64_t s = 1; s <= r.nseg; ++s)
      if (lasteq[s - 1] >= ipar(P::NEQSUB) - 1) {
        rs.iblke = s;
        break;
      }
  }
  return rs;
}

}  // namespace zyk::asmfac
