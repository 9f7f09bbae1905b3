// The SHOW character parameter.
#pragma once

#include <string_view>

namespace zyk::params {
// Prints the menu of reports on LUPR.
void show_menu();
// Runs the report that VALUE (upper case) names; false when it names none
// (or names the GPU report while the GPU software is not usable).
bool show_report(std::string_view value);
}  // namespace zyk::params
