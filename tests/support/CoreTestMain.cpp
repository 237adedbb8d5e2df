/*
 * Runs the tests without a GUI, after setting up private user folders.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "PrivateUserDirs.h"

int main(int argc, char** argv) {
    PrivateUserDirs userDirs;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
