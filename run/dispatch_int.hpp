// The integer parameter dispatcher, split over three files: the protocol and
// the set rules of the table (dispatch_int.cpp), the effects of setting
// (dispatch_int_effects.cpp) and the names without a table word of their own
// (dispatch_int_names.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "run/params.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::params {

// How the dispatcher dealt with one request; the protocol turns it into the
// status, the printed line or warning and, for calls by name, error 58.
enum class Outcome {
  Done,      // set accepted (or nothing to do)
  Got,       // get: *value holds the value read
  Shown,     // get answered by a printed report
  BadValue,  // refused with the bad-value warning
  BadName,   // name not valid for this request: the bad-name warning
  Unknown,   // not a name of this dispatcher
};

struct IntRequest {
  Name name;
  int64_t* value;
  const int64_t* list;
  int64_t mode;
  bool locked;
  int64_t caller;

  bool card() const { return caller == rid::ZYKSET; }
  bool set() const { return mode == kSet; }
};

// A get or set of table parameter ROW by its set rule, then its effects.
Outcome table_request(const IntParamRow& row, IntRequest& rq);

// The set rule of ROW for the value V: Done when V may be stored.
Outcome check_rule(const IntParamRow& row, int64_t v, bool locked);

// Stores V, accepted by the set rule, in parameter K with the effects of
// setting it; VALUE receives the stored value where the caller sees it.
Outcome set_with_effects(int k, int64_t v, int64_t* value);

// The names without a table word of their own (MAXMB, PRINT, RESET, ...):
// false when NAME is none of them.
bool pseudo_request(std::string_view name, IntRequest& rq, Outcome& result);

// Helpers of the effects.
bool numa_in_use();
bool dashboard_on();
bool gpu_usable();
int64_t page_words();
void mark_update(int64_t bits);
void dashboard_page(int64_t page, int64_t urgency);
int64_t round_up(int64_t v, int64_t m);  // V unchanged when M <= 0

}  // namespace zyk::params
