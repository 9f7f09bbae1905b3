// Interfaces of start-up and end-of-run routines that are not built yet, with
// placeholder bodies in placeholders.cpp; the headers below hold the
// declarations that have moved.
#pragma once

#include "run/end.hpp"  // zyk__zykend_
