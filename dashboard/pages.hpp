// What the page writers of the run's own pages share: the application name,
// links into the manual, and the host name source that tests replace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zyk {

// The registered application name (empty when none is registered), cut at
// its field and at its first NUL.
std::string_view application_name();

// <a href="MANUAL/DIR/PAGE.html" target="_blank">TEXT</a> with the manual
// location escaped; TEXT is written as given.
std::string manual_link(std::string_view dir, std::string_view page, std::string_view text);

// The host name source of the Main page: fills NAME (SIZE bytes) and returns
// 0, or -1 on failure, as gethostname does. nullptr restores gethostname.
using HostNameSource = int (*)(char* name, size_t size);
void set_host_name_source(HostNameSource source);

}  // namespace zyk
