// Task dispatch to the CPU worker threads. A kernel posts tasks 2..P with
// zyk__par_, calls zyk__run_, does task 1 itself and waits with zyk__sync_.
#pragma once

#include <cstdint>

extern "C" {
// A task routine: called with the NARGS argument addresses given at the post.
typedef void (*zyk_task_t)();

// Posts SUB with NARGS (0..16) argument addresses as task ITASK (2..MAXCPU).
void zyk__par_(const int64_t* itask, const int64_t* nargs, zyk_task_t sub, ...);
void zyk__run_();
void zyk__sync_();

void zykpar_(const int64_t* nargs, zyk_task_t sub, ...);
void zykrun_();
void zykync_();
void zykpin_();
void zyktop_();
}
