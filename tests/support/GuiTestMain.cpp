/*
 * Runs the tests under a QApplication on the offscreen platform, chosen before it starts.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "PrivateUserDirs.h"

int main(int argc, char** argv) {
    PrivateUserDirs userDirs;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
