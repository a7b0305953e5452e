/*
 * Checks that the variables naming home, data and temporary folders hold paths starting with the
 * test root, and that the time zone is fixed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

TEST(TestEnvironment, HomeAndDataFoldersAreTemporary) {
    const std::string root = kesto::test::root().string();
    for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "TMPDIR", "KESTO_REGISTRY"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        // rfind from position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(std::string(value).rfind(root, 0), 0u) << name;
    }
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
}
