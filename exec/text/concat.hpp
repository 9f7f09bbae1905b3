// Texts joined into one string, for the lines the reports and traces build:
//   put_line(lu, concat(" ", name, "=", fmt::I(value, 20)));
// Each part is anything a std::string_view is made from (a literal, a
// std::string, a view); the result is the parts one after the other.
//
// It reserves the whole length and appends, where a chain of operator+ that
// starts with a literal ("=" + text(name)) inserts into the string on its
// right: GCC 12 at -O3 reads that inlined insert as a copy between
// overlapping buffers and warns (-Wrestrict) on code that is right.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zyk {

template <class... Parts>
std::string concat(const Parts&... parts) {
  const std::string_view views[] = {std::string_view(parts)...};
  size_t size = 0;
  for (const std::string_view v : views) size += v.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view v : views) out.append(v);
  return out;
}

}  // namespace zyk
