// The manual location the dashboard's pages link to when ZYKMAN is not set,
// as the build configured it: the file: URL of the installed manual
// (dashboard/manual_location.cpp). A test program of the build tree lies
// in no install prefix, so the library takes the configured place.
#pragma once

#include <string>

inline const std::string kManual = std::string("file://") + ZYK_TEST_INSTALLED_MANUAL;
