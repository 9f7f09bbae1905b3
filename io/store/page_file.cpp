// The memory pool's page file: a unit of type 9 with one record, in the
// directory of ZYKPAGE, made as long as the pool so that it can be mapped.
#include "io/store/page_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exec/text/text.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "exec/text/units.hpp"

namespace zyk {

int64_t pool_page_file_open(int64_t words, int* fd) {
  static constexpr char kName[] = "ZYK PAGE FILE";
  const int64_t type = ftype::PAGE, numrec = 1;
  int64_t lenrec = words, lu = 0;
  zyk__openc_(kName, &type, &lenrec, &numrec, &lu, int64_t(sizeof kName - 1));
  if (!io::unit_open(lu)) return -1;
  const int64_t d = fil_at(fil::BASE, int(lu));
  // A mapping may only touch pages that lie inside its file.
  if (d <= 0 || ftruncate(int(d), off_t(8 * lenrec)) != 0) {
    unit_printf(6, "zyk__memini: The page file could not be made: %s\n", std::strerror(errno));
    pool_page_file_close(lu);
    return -1;
  }
  *fd = int(d);
  return lu;
}

void pool_page_file_close(int64_t unit) {
  if (unit > 0 && io::unit_open(unit)) zyk__close_(&unit);
}

}  // namespace zyk
