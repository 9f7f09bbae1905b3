// Start-up of the shared state blocks: the initialiser and the registration.
#pragma once

#include <cstdint>

namespace zyk {
// Writes the routine-name, generic-name and GPU timing-event tables into zykdch_.
void fill_name_tables();
}  // namespace zyk
