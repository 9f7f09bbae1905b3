// The access code that opens the hidden-parameter lock. No code is fixed in
// the library: the build option ZYK_ACCESS_CODE gives it; a build without one
// takes it from the environment variable ZYKKEY; with neither, KEY is always
// refused.
#include <cstdlib>

#include "run/params.hpp"

#ifndef ZYK_ACCESS_CODE
#define ZYK_ACCESS_CODE ""
#endif

namespace zyk::params {

std::string access_code() {
  std::string code = ZYK_ACCESS_CODE;
  if (code.empty())
    if (const char* env = std::getenv("ZYKKEY")) code = env;
  code = upper_case(code);
  return code.size() == 3 ? code : std::string();
}

}  // namespace zyk::params
