// Interfaces of execution services that are not built yet, with placeholder
// bodies in placeholders.cpp. The code that builds a service moves its
// declaration to the service's own header and deletes the placeholder.
#pragma once

#include <cstdint>

extern "C" {
// Resource controller: FLAGS 0x10 start, 0x20 stop, 0x40 restart what the
// update word names.
void zyk__update_(const int64_t* flags);
// The system error text of the current errno on standard error.
void zyk__perror_();
// Sets the update word to the resources a return to the start-up values
// restarts.
void zyk__reset_();
}
