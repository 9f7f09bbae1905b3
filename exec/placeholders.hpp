// Interfaces of execution services that are not built yet, with placeholder
// bodies in placeholders.cpp. The code that builds a service moves its
// declaration to the service's own header and deletes the placeholder.
#pragma once

#include <cstdint>
#include <mutex>

extern "C" {
// Resource controller: FLAGS 0x10 start, 0x20 stop, 0x40 restart what the
// update word names.
void zyk__update_(const int64_t* flags);
// The system error text of the current errno on standard error.
void zyk__perror_();
// The memory region table as text on standard output (MODE 0).
void zyk__memreg_(const int64_t* mode);
// Semaphore history report and status report.
void zyk__prtsem_();
void zyk__prtsem2_();
}

namespace zyk {
// The statistics lock (sem_calls) and the record-I/O lock (sem_sub_lock) of
// the semaphore table.
std::mutex& stats_lock();
std::mutex& recio_lock();
}  // namespace zyk
