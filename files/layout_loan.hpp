// The layout of a matrix file lent to the parameter table for one call.
// The drivers, record planners and kernels read a file's storage layout
// (MFMAT, NEQBIO, NEQBLK, IJSTEP, INSIDE) from the parameter table, so a
// call on a file loads those words of its attribute list for its time. The
// loan keeps the value of every parameter it loads or is asked to keep, and
// the kernels' scratch words (ZYKDAT ISCRAT and LENAUX, which name a
// workspace given back with the call's regions), and puts them back when it
// ends, whatever way the call ends (an error return under IERROR as a
// normal one). A call declares it before what it takes, so that it ends
// last.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zyk::files {

class LayoutLoan {
 public:
  // What the end of the loan does with the kernels' scratch words: puts
  // back their values at its start, or leaves them as the call set them.
  enum class Scratch { Restore, Keep };

  explicit LayoutLoan(Scratch scratch = Scratch::Restore);
  // Keeps the parameters ALSO as well, then loads the layout of LUA.
  LayoutLoan(const int64_t* lua, std::initializer_list<int> also,
             Scratch scratch = Scratch::Restore);
  ~LayoutLoan();
  LayoutLoan(const LayoutLoan&) = delete;
  LayoutLoan& operator=(const LayoutLoan&) = delete;

  // Keeps the present value of parameter K (a P:: index), to be put back at
  // the end. Values go back last kept first: a parameter kept twice ends
  // with the value of its first keeping.
  void keep(int k);
  // Keeps the layout parameters and loads them from the attribute list LUA.
  void load(const int64_t* lua);

 private:
  std::vector<std::pair<int, int64_t>> kept_;
  bool restore_scratch_;
  int64_t iscrat_, lenaux_;
};

}  // namespace zyk::files
