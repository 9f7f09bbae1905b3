// Signals and the run timeout. Hang-up, interrupt, quit, abort, the two user
// signals, broken pipe, terminate and stack fault end the run: when the
// parent (or GPU thread 0) received the signal, through the fatal-error exit
// with error 3; when another library thread received it, at once with the
// failure status. ZYKTIMEOUT (seconds) arms an alarm whose expiry ends the
// run with error 64.
//
// The handlers themselves only note the signal, the receiving thread and its
// errno in a pipe: everything else (the messages, the fatal-error exit and
// the orderly end it may run) happens on a watcher thread of the library's
// own, in normal code. The watcher acts on behalf of the parent.
#pragma once

#include <cstdint>

extern "C" {
// Installs the catcher for the nine signals (start-up; again is harmless).
void zyk__sigini_();
// The catcher and the alarm handler (signal number by value).
void zyk__sigcatch_(int signo);
void zyk__sig_handler_(int signo);
// Installs the alarm handler and reads ZYKTIMEOUT into zykdat_ TIMEOUT;
// arms the alarm when the variable is set.
void zyk__sig_register_();
// Arms the alarm for TIMEOUT seconds (or says that there is none); cancels it.
void zyk__sig_start_();
void zyk__sig_stop_();
// The system error text of the current errno on standard error (nothing for
// 0 and ENOTTY), with advice for ENOSPC.
void zyk__perror_();
}
