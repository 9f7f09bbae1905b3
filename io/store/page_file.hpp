// The memory pool's page file: a library file of type 9 ("ZYK PAGE FILE")
// with one record, opened and closed through the file store.
#pragma once

#include <cstdint>

namespace zyk {

// Opens the pool's page file with one record of WORDS words; returns its unit
// and stores its descriptor in *FD; returns a unit <= 0 when it failed.
int64_t pool_page_file_open(int64_t words, int* fd);
// Closes the page file of UNIT without keeping it.
void pool_page_file_close(int64_t unit);

}  // namespace zyk
