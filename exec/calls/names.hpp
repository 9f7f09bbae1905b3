// The routine-name, generic-name and GPU timing-event tables of zykdch_.
#pragma once

#include <cstdint>

namespace zyk {
// Writes the routine-name, generic-name and GPU timing-event tables into zykdch_.
void fill_name_tables();
}  // namespace zyk
