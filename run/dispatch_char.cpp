// The character parameter dispatcher: output formats, the application name,
// the CUDA library path, the access code of the hidden parameters, the
// process environment and the SHOW reports.
#include <algorithm>
#include <cstring>
#include <string>

#include "exec/text/concat.hpp"
#include "exec/text/text.hpp"
#include "exec/text/format.hpp"
#include "run/dispatch_show.hpp"
#include "run/params.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::params {
namespace {

// Serves one get or set of a text-valued parameter, whether it comes from a card or from a call by
// name. The entry point at the end cuts the value out of the caller's field into a request,
// dispatch chooses a handler by the trimmed name, and the handler reports how it went as an
// outcome. Turning that outcome into a status, a copied result, a printed line or a warning is
// left to finish. Status -1 tells the card reader that the request is settled; an unknown name on
// a card leaves the status alone so that the reader can warn.
enum class CharOutcome { Done, Got, BadValue, Unknown };

// Both spellings are kept because CUPATH and PUTENV need the caller's case, while the other
// handlers use the upper-cased value. The lock is a pointer, so KEY changes the caller's own word.
struct CharRequest {
  Name name;
  std::string text;    // the value in the caller's case
  std::string upper;   // the value upper-cased
  std::string result;  // a value read
  int64_t mode;
  int64_t* lock;
  int64_t caller;

  bool card() const { return caller == rid::ZYKSET; }
  bool set() const { return mode == kSet; }
};

// An output format with its field, its printed width and the value its test
// write prints.
struct Format {
  std::string_view name;
  // width is not a width but the index of the ipar word that receives the measured one.
  int pos, len, width;
  fmt::Value test[2];
  int ntest;
};

const Format kFormats[] = {
    {"IFMAT", chr::IFMAT, chr::IFMAT_LEN, P::NCHARI, {int64_t(1), int64_t(0)}, 1},
    {"RFMAT", chr::RFMAT, chr::RFMAT_LEN, P::NCHARR, {1.0, 0.0}, 1},
    {"CFMAT", chr::CFMAT, chr::CFMAT_LEN, P::NCHARC, {1.0, 1.0}, 2},
};

// A format is stored only when it is one parenthesised list that writes the
// test value: "(" + value + ",1H$)" is interpreted with bounded output (never
// handed to printf), and the width is where the "$" lands.
CharOutcome set_format(const Format& f, const std::string& v) {
  if (v.size() > size_t(f.len) || v.size() < 2 || v.front() != '(' || v.back() != ')')
    return CharOutcome::BadValue;
  char buf[kValueLen];
  // For "(I10)" the text interpreted is "((I10),1H$)": the 1 fills ten characters, the "$" lands
  // at offset 10, and 10 becomes the width.
  const int64_t n =
      fmt::write_values("(" + v + ",1H$)", {f.test, size_t(f.ntest)}, buf, sizeof buf);
  if (n <= 0) return CharOutcome::BadValue;
  const void* dollar = std::memchr(buf, '$', size_t(n));
  // A missing "$" and one at offset 0 both give 0, which is refused below.
  const int64_t width = dollar ? static_cast<const char*>(dollar) - buf : 0;
  if (width <= 0) return CharOutcome::BadValue;
  // Field and width change together, after the last check, so a refused format leaves the old pair
  // in force.
  put_field(chr_at(f.pos), v, f.len);
  ipar(f.width) = width;
  return CharOutcome::Done;
}

CharOutcome format(const Format& f, CharRequest& rq) {
  if (rq.set()) return set_format(f, rq.upper);
  rq.result.assign(chr_at(f.pos), size_t(f.len));
  return CharOutcome::Got;
}

CharOutcome aname(CharRequest& rq) {
  char* field = chr_at(chr::ANAME);
  if (!rq.set()) {
    // The clamp keeps the read inside the field whatever the length word holds.
    const int64_t n = std::clamp<int64_t>(zykdat_[dat::ANAME_LEN], 0, chr::ANAME_LEN);
    rq.result.assign(field, size_t(n));
    return CharOutcome::Got;
  }
  if (rq.upper.size() > size_t(chr::ANAME_LEN)) return CharOutcome::BadValue;
  std::memcpy(field, rq.upper.data(), rq.upper.size());
  // A name that fills the field gets no NUL, so readers must go by ANAME_LEN.
  if (rq.upper.size() < size_t(chr::ANAME_LEN)) field[rq.upper.size()] = '\0';
  zykdat_[dat::ANAME_LEN] = int64_t(rq.upper.size());
  return CharOutcome::Done;
}

CharOutcome key(CharRequest& rq) {
  // The code cannot be read back: a get ends as an unknown name.
  if (!rq.set()) return CharOutcome::Unknown;
  const std::string code = access_code();
  // An empty code matches nothing, not even an empty value. On a match the caller's lock word
  // becomes 0; the card reader hands that same word to the integer dispatcher, so later cards run
  // unlocked.
  if (code.empty() || rq.upper != code) return CharOutcome::BadValue;
  *rq.lock = 0;
  return CharOutcome::Done;
}

CharOutcome cupath(CharRequest& rq) {
  char* field = dch_at(dch::CUPATH);
  if (!rq.set()) {
    const size_t n = strnlen(field, size_t(dch::FIELD_LEN));
    rq.result.assign(field, std::min(n, size_t(kValueLen)));
    return CharOutcome::Got;
  }
  // One byte is reserved for the NUL; a longer path is cut without a warning.
  const size_t n = std::min(rq.text.size(), size_t(dch::FIELD_LEN - 1));
  std::memset(field, ' ', dch::FIELD_LEN);
  std::memcpy(field, rq.text.data(), n);
  field[n] = '\0';
  return CharOutcome::Done;
}

// The mode is not consulted, and an empty text is accepted without doing anything.
CharOutcome putenv_text(CharRequest& rq) {
  if (!rq.text.empty()) zyk__putenv_(rq.text.c_str(), int64_t(rq.text.size()));
  return CharOutcome::Done;
}

CharOutcome show(CharRequest& rq) {
  if (!rq.set()) {
    show_menu();
    return CharOutcome::Done;
  }
  // An unrecognised report counts as a bad name, not as a bad value.
  return show_report(rq.upper) ? CharOutcome::Done : CharOutcome::Unknown;
}

CharOutcome dispatch(CharRequest& rq) {
  const std::string_view name = trim(rq.name);
  for (const Format& f : kFormats)
    if (f.name == name) return format(f, rq);
  if (name == "ANAME") return aname(rq);
  if (name == "KEY") return key(rq);
  if (name == "CUPATH") return cupath(rq);
  if (name == "PUTENV") return putenv_text(rq);
  if (name == "SHOW") return show(rq);
  return CharOutcome::Unknown;
}

void finish(CharRequest& rq, CharOutcome o, char* out, int64_t* outlen, int64_t* status) {
  const int64_t lu = ipar(P::LUERR);
  switch (o) {
    case CharOutcome::Got:
      if (rq.card()) {
        put_line(ipar(P::LUPR), concat(" ", text(rq.name), "=", rq.result));
        *status = -1;
      } else {
        // The caller gets at most kValueLen characters and no NUL; outlen carries the length, and
        // the status stays as it was.
        const size_t n = std::min(rq.result.size(), size_t(kValueLen));
        std::memcpy(out, rq.result.data(), n);
        *outlen = int64_t(n);
      }
      return;
    case CharOutcome::Done: *status = -1; return;
    case CharOutcome::BadValue:
      store_current_name(rq.upper);
      put_line(lu, " WARNING: ZYKCST(" + text(rq.name) + "," + rq.upper +
                       ") HAS A BAD VALUE: DATA IGNORED.");
      break;
    case CharOutcome::Unknown:
      if (rq.card()) return;  // the reader reports the name
      store_current_name(rq.upper);
      if (rq.caller == rid::ZYKCST)
        put_line(lu, " WARNING: ZYKCST(" + text(rq.name) + "," + rq.upper +
                         ") HAS A BAD NAME: DATA IGNORED.");
      else
        put_line(lu, " WARNING: ZYKCGT(" + text(rq.name) + ",VALUE) HAS A BAD NAME: DATA IGNORED.");
      break;
  }
  // Only the two refusals get here. A card is finished with its warning, so reading goes on with
  // the next one.
  if (!rq.card()) refuse();
  *status = -1;
}

}  // namespace
}  // namespace zyk::params

extern "C" void zyk__zykset_c_(char* name, const char* value, const int64_t* len,
                               const int64_t* first, const int64_t* last, char* out,
                               int64_t* outlen, const int64_t* mode, int64_t* lock, int64_t* status,
                               const int64_t* caller) {
  using namespace zyk::params;
  CharRequest rq{name_copy(name, kNameLen), {}, {}, {}, *mode, lock, *caller};
  // The caller's buffer is overwritten, so it must be writable and hold kNameLen characters.
  std::memcpy(name, rq.name.data(), kNameLen);
  const int64_t field = std::clamp<int64_t>(*len, 0, kValueLen);
  // Both positions count from 1 and include their ends: for " (I5)" the reader passes 2 and 5,
  // which yields "(I5)". An all-blank value comes as 1 and 0 and leaves the text empty.
  const int64_t from = std::max<int64_t>(*first, 1), to = std::min(*last, field);
  if (to >= from) rq.text.assign(value + from - 1, size_t(to - from + 1));
  rq.upper = upper_case(rq.text);
  *outlen = 0;
  finish(rq, dispatch(rq), out, outlen, status);
}
