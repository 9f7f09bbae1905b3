// Registration of the calling application's name.
#include <algorithm>
#include <cstring>

#include "zykdef.hpp"

namespace {
// Calls of the registration since the process was loaded; never reset.
int32_t registration_calls = 0;
}  // namespace

// Only the first call of the process, or the first after the end of a run
// cleared the registration state, takes effect. LEN is passed by value.
extern "C" void zyk__zykkvc_(const char* name, int32_t len) {
  using namespace zyk;
  const int32_t n = registration_calls++;
  if (n > 0 && zyki8_[i8::REGISTRATION] > 0) return;
  // The demonstration program registers with length 0: the flag is taken
  // from the text itself, compared up to its first difference.
  constexpr char kDemo[] = "GridRanger";
  const bool demo = name != nullptr && std::strncmp(name, kDemo, sizeof kDemo - 1) == 0;
  const int copied = name ? std::clamp<int32_t>(len, 0, chr::ANAME_LEN) : 0;
  zyki8_[i8::REGISTRATION] = demo ? 2 : 1;
  char* aname = chr_at(chr::ANAME);
  if (copied > 0) std::memcpy(aname, name, copied);
  if (copied < chr::ANAME_LEN) aname[copied] = '\0';
  zykdat_[dat::ANAME_LEN] = copied;
}
