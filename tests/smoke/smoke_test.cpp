/*
 * Checks that a file under the shared test folder reads non-empty.
 */
#include <gtest/gtest.h>
#include "paths.h"
TEST(Smoke, ReadsShared) { EXPECT_FALSE(velmora::test::read_file(velmora::test::shared_path("wpt/README.md")).empty()); }
