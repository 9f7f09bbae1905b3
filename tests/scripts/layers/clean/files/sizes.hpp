// A fixture header of files/, which may use exec/ and io/.
#pragma once
#include "../io/store.hpp"
#include "exec/tasks.hpp"
