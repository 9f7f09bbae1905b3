// File-store routines called by other subsystems; the placeholders in
// io/placeholders.cpp stand in for them until the file store is built.
#pragma once

#include <cstdint>

extern "C" {
void zyk__fsinfo_(const int64_t* option);  // disk survey; OPTION non-zero prints it
void zyk__prtioq_();                       // the I/O queue report
void zyk__ioini_();                        // starts the I/O threads
void zyk__ioend_();                        // stops them
}
