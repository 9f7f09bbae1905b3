// What every page writer uses: the page protocol as one guard, and the
// escaping of every text from outside the library that a page shows.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dashboard/state.hpp"
#include "exec/text/html.hpp"

namespace zyk {

// The page protocol: pushes the page's routine id and writes the head at
// construction, writes the tail and pops the id at destruction. The body is
// written to out() only when ok(): a page whose file could not be opened is
// switched off and writes nothing.
class PageScope {
 public:
  explicit PageScope(int page);
  ~PageScope();
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;
  bool ok() const { return ok_; }
  FILE* out() const { return zykrpt_.pageFile[page_]; }

 private:
  int page_;
  int64_t id_;
  int32_t was_writing_;
  bool ok_;
};

}  // namespace zyk
