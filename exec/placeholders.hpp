// Interfaces of execution services that are not built yet, with placeholder
// bodies in placeholders.cpp. The code that builds a service moves its
// declaration to the service's own header and deletes the placeholder; the
// headers below hold the declarations that have moved.
#pragma once

#include <cstdint>

#include "exec/signals.hpp"  // zyk__perror_
#include "exec/update.hpp"   // zyk__update_, zyk__reset_
