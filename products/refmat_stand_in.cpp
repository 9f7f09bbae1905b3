// Stand-in for the matrix-file conversion copy: until it is built, a call
// reports error 56 (option not built) and changes nothing.
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "products/block_formation.hpp"
#include "zyknamc.hpp"

extern "C" void zyk__refmat_(const int64_t*, int64_t*) {
  zyk::InternalCall call(zyk::rid::refmat);
  zyk::raise_error(56);
}
