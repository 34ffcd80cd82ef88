#include <gtest/gtest.h>

#include "jpx_test_support.h"

TEST(JpxSmoke, Builds) { SUCCEED(); }
