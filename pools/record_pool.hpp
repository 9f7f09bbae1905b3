// The record buffer pool: record-sized buffers of a matrix file in two named
// regions of the memory pool, a slot table that says which record each
// buffer holds, a read-ahead that claims and reads records in the order its
// caller will ask for them, write-behind whose buffers are released one write
// later, and a trace. Every pool of the factorization drivers and every
// read-only planner of the solves and extractions is an instance: it adds its
// sizing and its read-ahead order (an Order) and calls the steps here.
//
// All instances share the one control block of zykpool.hpp; a plan while
// another pool is held is a programming error that stops the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zykpool.hpp"

namespace zyk::iopool {

// What tells the instances apart in the common steps.
struct Instance {
  int id;                 // routine id: the routine stack, the trace name
  const char* region;     // prefix of the region names "<region>_Pointers", "<region>_Buffers"
  bool ihold;             // six slot arrays (factor pools) or five without IHOLD (planners)
  int print_param;        // P:: index of the print level whose bit 16384 turns the trace on
  int64_t min_readahead;  // slots below which the pool never reads ahead
  // Error 15 of a short grant reports the pointer region's bounds (else the
  // buffer region's).
  bool pointer_bounds = false;
};

inline constexpr int64_t kTraceBit = 16384;

// The slot arrays of the pool in the control block (index 0 is slot 1);
// ihold is nullptr for the planners and every pointer is nullptr without a
// table.
struct Slots {
  int64_t n = 0;
  int64_t *file = nullptr, *record = nullptr, *handle = nullptr, *iuse = nullptr,
          *address = nullptr, *ihold = nullptr;
};
Slots slots();

// One step of a read-ahead: claim record REC of unit LU for the caller to
// build (no transfer), or read it; LU = REC = 0 claims the scratch slot. A
// step whose record is above GATE waits until a write moves the gate.
struct Action {
  enum Kind { Claim, Read } kind;
  int64_t lu, rec;
  int64_t gate = INT64_MAX;
};

// The read-ahead order of an instance over the control block's cursors.
// current() gives the step the cursors stand at, moving them over every
// point of the order that needs no transfer (nullopt at its end); step()
// moves past a step that was carried out. A step that could not be carried
// out is given again by the next current().
class Order {
 public:
  virtual std::optional<Action> current() = 0;
  virtual void step() = 0;
  // A write request of record IREC of unit LU with code OP: the marks that
  // gate the dependency reads move.
  virtual void written(int64_t lu, int64_t irec, std::string_view op) {
    (void)lu, (void)irec, (void)op;
  }

 protected:
  ~Order() = default;
};

// Starts the plan of instance IN: stops the run when another pool is held,
// clears the control block and records the owner.
void begin_plan(const Instance& in);

// The plan of a factorization pool over the files of a driver call: the
// working list (the factor LUF when IFACT, else the assembled LUAO when
// ISAVEA, else the input LUAI when IINP; none is error 21), the plan started
// and the control block's flags and file words set from it. Returns the
// working list, or nullptr after the error.
const int64_t* begin_factor_plan(const Instance& in, const int64_t* iscr, const int64_t* iinp,
                                 const int64_t* luai, const int64_t* isavea, const int64_t* luao,
                                 const int64_t* ifact, const int64_t* luf);

// Stops the run when a request reaches instance IN while it holds no pool.
void require_plan(const Instance& in);

// Obtains the two regions for WANT slots of LENRLU words (IDTYPE in the
// control block chooses real or complex buffers), the buffer region with
// placement stripe BUFFER_LIMIT, and sets every slot free. Fewer than
// MINIMUM slots granted: the regions are returned, the pool is given up and
// error 15 is raised with the buffer region's bounds (the pointer region's
// for an instance with POINTER_BOUNDS), SIZE_DETAIL and IDTYPE. Returns 0
// or 1.
int64_t obtain_regions(const Instance& in, int64_t want, int64_t minimum, int64_t buffer_limit,
                       int64_t size_detail);

// Waits for every transfer still in flight on the slots, returns the regions
// and frees the control block. Returns 0, or 1 when a wait failed (the
// regions are returned all the same).
int64_t release(const Instance& in);

// Gives the pool up after a failed plan: as release, keeping NERROR.
void abandon(const Instance& in);

// Runs the read-ahead as far as it goes: 0 (finished or stopped for want of
// a slot or a written record), 1 when a claim or read failed.
int64_t read_ahead(const Instance& in, Order& order);

// The buffer table of the pool on the print unit when the instance's print
// level asks for it: MODE 1 plan, 2 request (negative for the planners,
// whose IHOLD column prints 0). Returns 0, or 1 when the trace failed.
int64_t trace(const Instance& in, int64_t mode, int64_t addr, int64_t lu, int64_t irec,
              std::string_view op);

// True for a unit whose words lie in library memory (pool or caller memory).
bool in_memory(int64_t lu);
// The real index of word 1 of record IREC of unit LU held in memory.
int64_t place(int64_t lu, int64_t irec);

// Requests of the factor pools, with the codes "A", "R", "F", "W..", "S..",
// "E" and any other code; OP without trailing blanks. ADDR in or out.
int64_t factor_request(const Instance& in, Order& order, std::string_view op, int64_t lu,
                       int64_t irec, int64_t* addr);

// Waits for the write in flight from the buffer at ADDR, if one is: the
// caller may then change the buffer while its hold stays until a later
// "WF", "SF" or "E". Other buffers' writes stay in flight. Returns 0, or 1
// when the buffer is not in the pool (error 49) or the wait failed.
int64_t settle_write(const Instance& in, int64_t addr);

// Requests of the read-only planners: "R", "F" and anything else, by the
// first letter of OP. INPLACE: units held in library memory are addressed in
// place (block and slab planners).
int64_t reader_request(const Instance& in, Order& order, std::string_view op, int64_t lu,
                       int64_t irec, int64_t* addr, bool inplace);

// Error 49: record IREC of unit LU, or the buffer at ADDR, is not in the
// pool; the details are the slot count, LU, IREC, ADDR and the positions of
// the slot arrays. Returns 1.
int64_t not_found(const Instance& in, int64_t lu, int64_t irec, int64_t addr);

// A character argument without its trailing blanks.
std::string_view trimmed(const char* s, int64_t len);

}  // namespace zyk::iopool
