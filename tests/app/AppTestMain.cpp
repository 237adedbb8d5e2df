#include "platform/ErrorReportApplication.h"

#include <gtest/gtest.h>

#include "support/PrivateUserDirs.h"

// GUI tests of the application shell run under the program's own application object, so an
// exception escaping a handler takes the same road as in the real program.
int main(int argc, char** argv) {
    PrivateUserDirs userDirs;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    ErrorReportApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
