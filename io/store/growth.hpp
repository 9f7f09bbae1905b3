// What the close needs of the growth of files: the pool region behind the
// buffers of page slot C.
#pragma once

#include <cstdint>

namespace zyk::io {

// The last word offset of the region that became the buffers of page slot C.
int64_t page_region_end(int64_t c);

}  // namespace zyk::io
