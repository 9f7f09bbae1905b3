// Printed forms of the routine stack: the stack listing and the call-trace
// lines. Internal to the routine stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zyk {

// Writes TEXT as one line on print unit LU.
void stack_line(int64_t lu, std::string_view text);

// The trace line of entering ID at DEPTH ("-->"), of leaving it ("<--"), and
// of queuing a task (ids 117 and 517, which are not stacked).
void trace_entry(int64_t id, int64_t depth);
void trace_exit(int64_t id, int64_t depth);
void trace_queuing(int64_t id, int64_t depth);

}  // namespace zyk
