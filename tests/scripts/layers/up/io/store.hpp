// A fixture header of io/, which may use exec/.
#pragma once
#include "exec/tasks.hpp"
