#include "exec/observers/dashboard_hooks.hpp"

namespace zyk {
namespace {

// The defaults: what the dashboard's entries do while it is not there.
template <class... A>
void nothing(A...) {}
FILE* no_page_file() { return nullptr; }

constexpr DashboardHooks kDefaults{
    .htmlupdate = nothing,
    .htmlini = nothing,
    .htmlarchive = nothing,
    .htmlcpugpu = nothing,
    .htmlmodgpu = nothing,
    .memory_page_file = no_page_file,
    .htmlrstart = nothing,
    .htmlrend = nothing,
    .htmlrwork = nothing,
    .htmlfstart = nothing,
    .htmlfend = nothing,
    .htmltstart = nothing,
    .htmltend = nothing,
    .htmltupdate = nothing,
    .htmlasm = nothing,
    .htmlfac = nothing,
    .htmlsol = nothing,
    .htmlmvm = nothing,
    .htmlvvv = nothing,
    .htmlfill = nothing,
    .htmlmm = nothing,
    .htmltr = nothing,
    .htmldia = nothing,
    .htmlpmm = nothing,
    .htmlpdf = nothing,
};

}  // namespace

// Constant-initialised: the defaults hold before any constructor of the
// program runs.
constinit DashboardHooks dashboard_hooks = kDefaults;

}  // namespace zyk
