#include "exec/observers/dashboard_hooks.hpp"

namespace zyk {
namespace {

// The defaults: what the dashboard's entries do while it is not there.
template <class... A>
void nothing(A...) {}
FILE* no_page_file() { return nullptr; }

constexpr DashboardHooks kDefaults{
    nothing, nothing, nothing, nothing, nothing, no_page_file,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
};

}  // namespace

// Constant-initialised: the defaults hold before any constructor of the
// program runs.
constinit DashboardHooks dashboard_hooks = kDefaults;

DashboardHooks default_dashboard_hooks() { return kDefaults; }

}  // namespace zyk
