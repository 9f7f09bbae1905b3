// The calling program's initialiser and the record of the library's calls.
#include "calling_program.hpp"

#include <algorithm>

#include "zykdef.hpp"

namespace zyk::test {

// Keeps a trace of the library routines a run goes through while still letting them do their work.
// The linker's wrap option sends a library reference to a traced routine to its __wrap_ function
// here, which appends one Call to the list behind calls() and then enters the __real_ routine.
// zykini_ sets this going by calling zykin2_, which hands the library its table of user routines
// and starts it. The query functions read that one list and change nothing in it. It lasts as long
// as the process, so a test that wants its own trace clears it through the reference returned
// here.
std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

std::vector<std::string> call_names() {
  std::vector<std::string> n;
  for (const Call& c : calls()) n.push_back(c.name);
  return n;
}

// A result of -1 can also be a recorded argument, and a routine without arguments is recorded with
// 0, so ask called() when the difference matters.
int64_t first_arg(const std::string& name) {
  for (const Call& c : calls())
    if (c.name == name) return c.arg;
  return -1;
}

bool called(const std::string& name) {
  return std::any_of(calls().begin(), calls().end(), [&](const Call& c) { return c.name == name; });
}

int64_t inizyk_at(const std::string& name) {
  for (const Call& c : calls())
    if (c.name == name) return c.inizyk;
  return -1;
}

// The loop runs over the trace and not over NAMES, so the trace decides the order. With calls a,
// b, a, c and NAMES {c, a} the result is {a, c}: b is not asked for and the second a is already in
// the output.
std::vector<std::string> order_of(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const Call& c : calls())
    if (std::find(names.begin(), names.end(), c.name) != names.end() &&
        std::find(out.begin(), out.end(), c.name) == out.end())
      out.push_back(c.name);
  return out;
}

namespace {

// The start-up state is read here, before the real routine runs, so a routine that changes the
// state is recorded with the one it was entered in.
void record(const char* name, int64_t arg = 0) { calls().push_back({name, startup_state(), arg}); }

template <void (*Real)()>
void traced(const char* name) {
  // Recording comes first so that traced calls made inside Real stand after their caller in the
  // list.
  record(name);
  Real();
}

template <void (*Real)(const int64_t*)>
void traced(const char* name, const int64_t* a) {
  // The argument is read through the pointer before the call, so a null pointer is not allowed
  // here.
  record(name, *a);
  Real(a);
}

}  // namespace

}  // namespace zyk::test

using zyk::test::record;
using zyk::test::traced;

extern "C" {

// The user routines of this program: none is ever called by these tests.
static void unused_routine() {}

void zykin2_(const int64_t* iopt) {
  int64_t table[15];
  for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  // The table has to be handed over before the start on the next line, and the same libflg
  // variable goes to both calls.
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(iopt, &libflg);
}

void zykini_() {
  // Arguments are passed by address, so the constant needs a variable of its own.
  const int64_t normal = 0;
  zykin2_(&normal);
}

// The recorded routines: each notes its call and runs the real one.
void __real_zyk__cpuhw_();
// The linker binds these names to the library's own definitions. A routine added here also needs
// its wrapper and its own wrap option at link time; without the option the __real_ name stays
// undefined and the link fails.
void __real_zyk__numa_tpini_();
void __real_zyk__gethostname_();
void __real_zyk__uname_();
void __real_zyk__getgpu_();
void __real_zyk__prtgpu_();
void __real_zyk__htmlini_();
void __real_zyk__htmlend_();
void __real_zyk__sigini_();
void __real_zyk__semini_();
void __real_zyk__semend_();
void __real_zyk__prtcwd_();
void __real_zyk__prtsem_();
void __real_zyk__prtioq_();
void __real_zyk__ioini_();
void __real_zyk__ioend_();
void __real_zyk__gpuini_();
void __real_zyk__gpuend_();
void __real_zyk__nvmlend_();
void __real_zyk__numa_tpend_();
void __real_zyk__memini_();
void __real_zyk__memend_();
void __real_zyk__cpuini_();
void __real_zyk__cpuend_();
void __real_zyk__rusage_();
void __real_zyk__comdet_();
void __real_zyk__prtmal_();
void __real_zyk__sig_stop_();
void __real_zyk__inicom_(const int64_t*);
void __real_zyk__update_(const int64_t*);
void __real_zyk__fsinfo_(const int64_t*);
void __real_zyk__minit_(const int64_t*);
void __real_zyk__prtsiz_(const int64_t*);
void __real_zyk__prtfil_(const int64_t*);
void __real_zyk__prtsub_(const int64_t*, const int64_t*);

void __wrap_zyk__cpuhw_() { traced<__real_zyk__cpuhw_>("cpuhw"); }
void __wrap_zyk__numa_tpini_() { traced<__real_zyk__numa_tpini_>("numa_tpini"); }
void __wrap_zyk__gethostname_() { traced<__real_zyk__gethostname_>("gethostname"); }
void __wrap_zyk__uname_() { traced<__real_zyk__uname_>("uname"); }
void __wrap_zyk__getgpu_() { traced<__real_zyk__getgpu_>("getgpu"); }
void __wrap_zyk__prtgpu_() { traced<__real_zyk__prtgpu_>("prtgpu"); }
void __wrap_zyk__htmlini_() { traced<__real_zyk__htmlini_>("htmlini"); }
void __wrap_zyk__htmlend_() { traced<__real_zyk__htmlend_>("htmlend"); }
void __wrap_zyk__sigini_() { traced<__real_zyk__sigini_>("sigini"); }
void __wrap_zyk__semini_() { traced<__real_zyk__semini_>("semini"); }
void __wrap_zyk__semend_() { traced<__real_zyk__semend_>("semend"); }
void __wrap_zyk__prtcwd_() { traced<__real_zyk__prtcwd_>("prtcwd"); }
void __wrap_zyk__prtsem_() { traced<__real_zyk__prtsem_>("prtsem"); }
void __wrap_zyk__prtioq_() { traced<__real_zyk__prtioq_>("prtioq"); }
void __wrap_zyk__ioini_() { traced<__real_zyk__ioini_>("ioini"); }
void __wrap_zyk__ioend_() { traced<__real_zyk__ioend_>("ioend"); }
void __wrap_zyk__gpuini_() { traced<__real_zyk__gpuini_>("gpuini"); }
void __wrap_zyk__gpuend_() { traced<__real_zyk__gpuend_>("gpuend"); }
void __wrap_zyk__nvmlend_() { traced<__real_zyk__nvmlend_>("nvmlend"); }
void __wrap_zyk__numa_tpend_() { traced<__real_zyk__numa_tpend_>("numa_tpend"); }
void __wrap_zyk__memini_() { traced<__real_zyk__memini_>("memini"); }
void __wrap_zyk__memend_() { traced<__real_zyk__memend_>("memend"); }
void __wrap_zyk__cpuini_() { traced<__real_zyk__cpuini_>("cpuini"); }
void __wrap_zyk__cpuend_() { traced<__real_zyk__cpuend_>("cpuend"); }
void __wrap_zyk__rusage_() { traced<__real_zyk__rusage_>("rusage"); }
void __wrap_zyk__comdet_() { traced<__real_zyk__comdet_>("comdet"); }
void __wrap_zyk__prtmal_() { traced<__real_zyk__prtmal_>("prtmal"); }
void __wrap_zyk__sig_stop_() { traced<__real_zyk__sig_stop_>("sig_stop"); }
void __wrap_zyk__inicom_(const int64_t* a) { traced<__real_zyk__inicom_>("inicom", a); }
void __wrap_zyk__update_(const int64_t* a) { traced<__real_zyk__update_>("update", a); }
void __wrap_zyk__fsinfo_(const int64_t* a) { traced<__real_zyk__fsinfo_>("fsinfo", a); }
void __wrap_zyk__minit_(const int64_t* a) { traced<__real_zyk__minit_>("minit", a); }
void __wrap_zyk__prtsiz_(const int64_t* a) { traced<__real_zyk__prtsiz_>("prtsiz", a); }
void __wrap_zyk__prtfil_(const int64_t* a) { traced<__real_zyk__prtfil_>("prtfil", a); }
// Two arguments fit neither form of traced, so the steps are written out. The value kept is mode,
// the second argument, and that is what first_arg("prtsub") returns.
void __wrap_zyk__prtsub_(const int64_t* unit, const int64_t* mode) {
  record("prtsub", *mode);
  __real_zyk__prtsub_(unit, mode);
}

}  // extern "C"
