/*
 * Supplies a SHOW default that prints nothing until another function is registered.
 */
#include "exec/observers/run_show.hpp"

namespace zyk {
namespace {
void nothing(const char*, int64_t) {}
}  // namespace

constinit RunShow run_show{nothing};

}  // namespace zyk
