// The classification of attribute lists. Only word 0 and the words of the
// kind found are read: the list is trusted to own the unit in its word 0.
#include "files/ftype.hpp"

#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" void zyk__ftype_(const int64_t* list, int64_t* kind, int64_t* dtype, int64_t* nrows,
                            int64_t* ncols) {
  using namespace zyk;
  *kind = fkind::NONE;
  *dtype = *nrows = *ncols = 0;
  const int64_t u = list[0];
  // The file table has no entry outside 1..4096.
  if (u < 1 || u > kMaxUnits) return;
  switch (fil_at(fil::TYPE, int(u))) {
    case ftype::LOWER:
      *kind = fkind::MATRIX;
      *dtype = list[lua::IDTYPE];
      *nrows = *ncols = list[lua::NUMEQ];
      break;
    case ftype::VECTOR:
      *kind = fkind::VECTOR;
      *dtype = list[lux::DTYPE];
      *nrows = list[lux::NUMEQ];
      *ncols = list[lux::NUMVEC];
      break;
    case ftype::SUBREAL:
      *kind = fkind::SUBMATRIX;
      break;
    default:
      break;
  }
}
