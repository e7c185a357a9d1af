#include "app/application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests at build time, where there may be no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    Application application(argc, argv);
    return RUN_ALL_TESTS();
}
