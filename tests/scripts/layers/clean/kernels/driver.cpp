// A fixture source of kernels/: exec/, include/ and system headers only.
#include "kernels/driver.hpp"

#include <vector>

#include "exec/tasks.hpp"
#include "zykdef.hpp"
