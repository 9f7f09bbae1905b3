#include "exec/observers/run_end.hpp"

namespace zyk {
namespace {
void nothing() {}
}  // namespace

constinit RunEnd run_end{nothing, nothing};

}  // namespace zyk
