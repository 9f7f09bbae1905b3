// The settings of one blocked segment factor or update (xxBF, xxBFB, xxBC,
// xxBCB): the segment driver (xxPF, xxPC) reads the parameter table once and
// passes the address of its plan to every task as the tasks' last argument,
// so that the tasks read no parameter word for their blocking.
#pragma once

#include <cstdint>

namespace zyk::blocked {

// NEQBLK the block width; MAXCPU the tasks the blocks are dealt to; NEQSUB
// the first equation that takes no pivot (rows from it on are not reduced);
// IPOLLD how the tasks wait; IJSTEP the storage step of the dense panels;
// LCACHE the entries of a pass; INVDIA whether the U diagonal holds the
// reciprocal pivots (the BLAS pairs' pivot slots are read otherwise).
struct Plan {
  int64_t neqblk, maxcpu, neqsub, ipolld, ijstep, lcache;
  bool invdia;
};

// The plan as the parameter table holds it.
Plan table_plan();

}  // namespace zyk::blocked
