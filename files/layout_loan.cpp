// The loan of a matrix file's layout to the parameter table for one call.
#include "files/layout_loan.hpp"

#include <iterator>

#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::files {
namespace {

// Each layout parameter with the word of the attribute list it is loaded
// from.
constexpr std::pair<int, int> kLayout[] = {{P::MFMAT, lua::MFMAT},
                                           {P::NEQBIO, lua::NEQBIO},
                                           {P::NEQBLK, lua::NEQBLK},
                                           {P::IJSTEP, lua::IJSTEP},
                                           {P::INSIDE, lua::INSIDE}};

}  // namespace

LayoutLoan::LayoutLoan(Scratch scratch)
    : restore_scratch_(scratch == Scratch::Restore),
      iscrat_(zykdat_[dat::ISCRAT]),
      lenaux_(zykdat_[dat::LENAUX]) {
  kept_.reserve(std::size(kLayout) + 4);
}

LayoutLoan::LayoutLoan(const int64_t* lua, std::initializer_list<int> also, Scratch scratch)
    : LayoutLoan(scratch) {
  for (int k : also) keep(k);
  load(lua);
}

LayoutLoan::~LayoutLoan() {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) ipar(it->first) = it->second;
  if (!restore_scratch_) return;
  zykdat_[dat::ISCRAT] = iscrat_;
  zykdat_[dat::LENAUX] = lenaux_;
}

void LayoutLoan::keep(int k) { kept_.push_back({k, ipar(k)}); }

void LayoutLoan::load(const int64_t* lua) {
  for (const auto& [k, w] : kLayout) {
    keep(k);
    ipar(k) = lua[w];
  }
}

}  // namespace zyk::files
