// The values the fake NVML answers for a fully supported device, shared by
// the fake and the tests that check the records.
#pragma once

namespace fake_nvml {

// The value of attribute ATTR (its presence index), element ELEMENT, on
// device DEV: distinct for every attribute, element and device.
constexpr unsigned value(int dev, int attr, int element = 0) {
  return 100000u * unsigned(dev + 1) + 100u * unsigned(attr) + unsigned(element);
}

// Strings are "<attribute>-<device>", e.g. "name-0".
}  // namespace fake_nvml
