#include <gtest/gtest.h>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    kesto::test::setup_environment();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    kesto::test::teardown_environment();
    return rc;
}
