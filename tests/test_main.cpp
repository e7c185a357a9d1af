#include "app/application.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

QByteArray usersOwnHome()
{
    const passwd *user = ::getpwuid(::getuid());
    return user ? QByteArray(user->pw_dir) : QByteArray();
}

// ctest runs every test with a temporary home of its own; should that ever
// stop, the tests would write into the user's.
TEST(TestEnvironment, HomeIsNeverTheUsersOwn)
{
    EXPECT_NE(qgetenv("HOME"), usersOwnHome());
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests at build time, where there may be no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const bool underCtest = qEnvironmentVariableIsSet("PELLOMIRA_UNDER_CTEST");
    // Under ctest, and by hand without a display, the tests need no window system.
    if (underCtest ||
        (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Run by hand, they get a temporary home as under ctest, which must give one itself.
    QTemporaryDir temporaryHome;
    if (!underCtest && qgetenv("HOME") == usersOwnHome())
        qputenv("HOME", temporaryHome.path().toLocal8Bit());
    Application application(argc, argv);
    return RUN_ALL_TESTS();
}
