// Placeholders for routines of the assembly that are not built yet (see
// placeholders.hpp). The ones that would change the piece end the run with
// error 56 rather than leave a piece without their values.
#include "assembly/placeholders.hpp"

#include "exec/errors/error.hpp"

namespace {
// Each body below ends with this one code, so it tells that a placeholder was reached but not
// which one.
constexpr int kNotBuilt = 56;  // NOCODE
// The attribute is a promise to the compiler: if fatal_error came back, the behaviour would be
// undefined, so that call has to end the run.
[[noreturn]] void not_built() { zyk::fatal_error(kNotBuilt); }
}  // namespace

namespace zyk::assembly {
// The header declares this function [[noreturn]], so the compiler may drop whatever follows a call
// to it. A body that returns needs the attribute taken off the declaration first.
void symmetrise_term() { not_built(); }
}  // namespace zyk::assembly

extern "C" {

// Placeholders: the record scatter kernels of kinds 1 and 2 are not built yet.
void zyk__rsprc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 double*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}
// The parameter list equals that of the real form, because complex values travel as double
// pointers; the signature does not show which arithmetic is meant.
void zyk__csprc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 double*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}
// The block form has no FIRST array and takes the row range and NEQBIO ahead of IJSTEP. The
// parameters are unnamed because the body reads none of them; the header gives their meaning by
// position.
void zyk__rsbrc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 double*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*) {
  not_built();
}
void zyk__csbrc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 double*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*) {
  not_built();
}
// The slab form takes NEQBIO before LIST, and ROWTAB and TABIDX after CP. C linkage leaves the
// parameter types out of the link name, so a caller compiled with another order would still link
// and pass the wrong arguments.
void zyk__rnsrc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 const int64_t*, double*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}
void zyk__cnsrc_(const int64_t*, const int64_t*, const double*, const double*, const int64_t*,
                 const int64_t*, double*, const int64_t*, const int64_t*, const int64_t*,
                 const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}

// Placeholders: the sparse block add of slab pieces is not built yet.
void zyk__rnsadd_(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*, double*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*) {
  not_built();
}
void zyk__cnsadd_(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*, double*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*) {
  not_built();
}
// The arguments are those of the add form with ALPHA put in second place. The routine returns
// void, so it has no status through which a caller could learn that nothing was added.
void zyk__rnsxpy_(const int64_t*, const double*, const double*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*, const int64_t*, double*, const int64_t*,
                  const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}
void zyk__cnsxpy_(const int64_t*, const double*, const double*, const int64_t*, const int64_t*,
                  const int64_t*, const int64_t*, const int64_t*, double*, const int64_t*,
                  const int64_t*, const int64_t*, const int64_t*) {
  not_built();
}

// Placeholders: the element contributions are not built yet.
#define ZYK_ELEMENT_PLACEHOLDER(name)                                                      \
  void name(double*, double*, const int64_t*, const int64_t*, const int64_t*, const int64_t*, \
            const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,   \
            const int64_t*, const int64_t*, const int64_t*, const int64_t*, const double*,    \
            const double*) {                                                                 \
    not_built();                                                                             \
  }
// One macro serves these five routines because their lists of 17 parameters are identical. The
// types must agree with the header: two C-linkage functions of one name with different parameters
// do not compile together.
ZYK_ELEMENT_PLACEHOLDER(zyk__rscsub_)
ZYK_ELEMENT_PLACEHOLDER(zyk__rncsub_)
ZYK_ELEMENT_PLACEHOLDER(zyk__chcsub_)
ZYK_ELEMENT_PLACEHOLDER(zyk__cscsub_)
ZYK_ELEMENT_PLACEHOLDER(zyk__cncsub_)
#undef ZYK_ELEMENT_PLACEHOLDER

}  // extern "C"
