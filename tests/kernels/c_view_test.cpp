// The vector utilities as a C program declares and calls them.
#include <gtest/gtest.h>

extern "C" int zyk_c_view_vectors();

namespace {

TEST(CView, VectorUtilitiesCallableFromC) { EXPECT_EQ(zyk_c_view_vectors(), 0); }

}  // namespace
