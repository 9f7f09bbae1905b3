// A factor-test fixture with the dashboard on: IWATCH with the component,
// picture and times bits, no GPUs, the pages written into a temporary
// directory that the test reads (dir_) and that is removed at the end. BASE
// keeps the parameters to restore in state_ (a SavedFactorState).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "zykdef.hpp"

namespace zyk::test {

template <class Base>
class DashboardOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    char dir[] = "/tmp/zyk_dash_factor_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("ZYKHTML", dir, 1);
    // The directory a dashboard of an earlier test kept is gone.
    zyk__htmldir_(dir);
    reset_dashboard_state();
    this->state_.keep(P::IWATCH);
    this->state_.keep(P::MAXGPU);
    ipar(P::MAXGPU) = 0;
    ipar(P::IWATCH) = 1 | 2 | 32 | 64;
    zyk__htmlini_();
  }
  void TearDown() override {
    zyk__htmlend_();
    zyk__htmldir_("");
    unsetenv("ZYKHTML");
    std::filesystem::remove_all(dir_);
    Base::TearDown();
  }
  std::string dir_;
};

}  // namespace zyk::test
