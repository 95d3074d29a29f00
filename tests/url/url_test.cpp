#include <gtest/gtest.h>
#include "shell/url/url.h"
TEST(Url, Placeholder) { EXPECT_TRUE(shell::url::Url::parse("http://a/").ok()); }
