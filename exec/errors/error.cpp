// The fatal-error exit and the error reporting protocol.
#include "exec/errors/error.hpp"

#include <atomic>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "exec/errors/error_report.hpp"
#include "exec/errors/signals.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "exec/observers/run_end.hpp"
#include "zykdef.hpp"

namespace zyk {

using fmt::I;

// ------------------------------------------------------------ report writer

void ErrorReport::raw(std::string_view text) {
  // After one failed write the rest of this report is dropped, so a broken unit is not tried again
  // for each line.
  if (!ok_) return;
  if (unit_printf(lu_, "%.*s\n", int(text.size()), text.data()) != 0) ok_ = false;
}

void ErrorReport::title(std::string_view text) {
  raw("");
  raw("");
  raw(concat(" ", text));
}

void ErrorReport::line(std::string_view text) {
  // The first call of line() puts a blank line ahead of its text; the other writers neither look
  // at this flag nor clear it.
  if (first_line_) raw("");
  first_line_ = false;
  raw("     " + std::string(text));
}

void ErrorReport::value(std::string_view label, int64_t v, int width) {
  raw("     " + std::string(label) + I(v, width));
}

void ErrorReport::text(std::string_view label, std::string_view v) {
  raw("     " + std::string(label) + std::string(v));
}

void ErrorReport::fixed(std::string_view label, double v, int width, int decimals) {
  raw("     " + std::string(label) + fmt::F(v, width, decimals));
}

void ErrorReport::exponent(std::string_view label, double v) {
  raw("     " + std::string(label) + fmt::E(v, 22, 15));
}

void ErrorReport::exponent_pair(std::string_view label, double re, double im) {
  raw("     " + std::string(label) + fmt::E(re, 22, 15) + "," + fmt::E(im, 22, 15));
}

int64_t dword(int k) { return zykdat_[dat::DETAIL + k]; }
double rword(int k) { return zykdr8_[dr8::DETAIL + k]; }

// Copies up to N characters or the first NUL. Control characters turn into blanks, which keeps the
// field on one printed line.
std::string field_text(const char* p, int n) {
  std::string s;
  for (int i = 0; i < n && p[i] != '\0'; ++i)
    s += static_cast<unsigned char>(p[i]) < 32 ? ' ' : p[i];
  return s;
}

// ------------------------------------------------------------ the protocol

void set_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  ipar(P::NERROR) = nerr;
  // Counting starts at 1 to match dword and rword: details {7, 8} land in D1 and D2. Values after
  // the ninth are dropped.
  int i = 1;
  for (int64_t d : details)
    if (i <= 9) zykdat_[dat::DETAIL + i++] = d;
  i = 1;
  for (double r : reals)
    if (i <= 9) zykdr8_[dr8::DETAIL + i++] = r;
}

int raise_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  set_error(nerr, details, reals);
  // With IERROR set the caller gets 1 and must pass it on; otherwise control does not come back
  // from here.
  if (ipar(P::IERROR) != 0) return 1;
  zyk__eexit_();
}

void fatal_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  set_error(nerr, details, reals);
  zyk__eexit_();
}

namespace {
// Stored with release and read with acquire, so a thread that sees true also sees what the failing
// thread wrote before it, NERROR included.
std::atomic<bool> g_fatal_exit{false};
}  // namespace

bool fatal_exit_active() { return g_fatal_exit.load(std::memory_order_acquire); }

void end_process(int status) {
  // _exit does not flush the stdio buffers, so pending output would be lost without this call.
  std::fflush(nullptr);
  _exit(status);
}

void stop_run(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  end_process();
}

namespace {

void box(ErrorReport& r, int64_t nerr, int64_t node) {
  r.empty();
  r.empty();
  r.raw(" **********************");
  r.raw(" * FATAL ERROR IN ZYK *");
  // Both forms fill the same 23 columns as the frame: 11 + 8 + 4 for a name, 12 + 6 + 5 for a bare
  // code. The name must therefore stay 8 wide.
  if (const char* name = error_name(nerr)) {
    r.raw(std::string(" * ZYK_ERR_") + name + "   *");
    r.raw(" * PROCESS=" + I(node, 10) + " *");
  } else {
    r.raw(" *    CODE =" + I(nerr, 6) + "    *");
  }
  r.raw(" **********************");
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The exit never returns. It reports to standard error, then either runs the
// orderly end of the run (IPRERR 0) or ends the process at once; either way
// the exit status is the failure status, never 0.
void zyk__eexit_() {
  // The report's own writes may change errno, so it is kept here and put back just before
  // zyk__perror_.
  const int saved_errno = errno;
  g_fatal_exit.store(true, std::memory_order_release);
  // The node lookup may itself fail and enter the exit again (error NOTHREAD);
  // anything deeper than that is a loop and stops at once.
  static thread_local int depth = 0;
  if (++depth > 2) end_process();

  const int64_t nerr = ipar(P::NERROR);
  const int64_t iostat = system_status();
  // NOTHREAD comes from the node lookup itself; calling it again would only fail again, so node 0
  // is printed.
  const int64_t node = nerr == err::NOTHREAD ? 0 : zyk__mynode_();
  unit_printf(6, " EEXIT: MYNODE=%s\n", I(node, 21).c_str());
  zyk__cflush_();

  // Whatever unit was set for errors, the report goes to unit 0 from here on.
  ipar(P::LUERR) = 0;
  ErrorReport r(ipar(P::LUERR));
  box(r, nerr, node);

  if (ipar(P::IPRERR) == 0) {
    const int64_t ludbug = ipar(P::LUDBUG);
    unit_printf(ludbug, " ZYK__EEXIT: Calling        ZYK__ZYKEND\n");
    unit_flush(ludbug);
    run_end.zyk__zykend();
    // Ends the process in case the end-of-run hook returns.
    end_process();
  }

  r.raw(" " + field_text(chr_at(chr::BANNER), chr::BANNER_LEN));
  r.empty();
  // The low bit of IPRERR asks for the explanation: 1 and 3 print it, while 2 prints just the
  // banner and the trailer.
  if (ipar(P::IPRERR) & 1) {
    ErrorReport explanation(ipar(P::LUERR));
    explain_error(explanation, nerr);
  }
  // A new report object carries its own write state, so a failure while explaining does not
  // silence the trailer.
  ErrorReport trailer(ipar(P::LUERR));
  if (iostat != 0) {
    trailer.empty();
    trailer.empty();
    trailer.raw(" IOSTAT PARAMETER =" + I(iostat, 10));
  }
  errno = saved_errno;
  zyk__perror_();
  end_process();
}

// Overwrites D1 alone; the other detail words keep what was stored earlier. IERROR is not
// consulted.
void zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1) {
  zykdat_[dat::CUR_ROUTINE] = *id;
  ipar(P::NERROR) = *nerr;
  zykdat_[dat::DETAIL + 1] = *d1;
  zyk__eexit_();
}

}  // extern "C"
