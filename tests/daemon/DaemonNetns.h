#pragma once

// A topology of network namespaces of the test's own, and a directory with a settings file
// that names no host: the test starts netvigild on the target behind the router.

#include "DaemonProcess.h"

#include "fixtures/NetnsTopology.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace nvtest {

class DaemonInNetns : public ::testing::Test {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        net = NetnsTopology::create(&error);
        ASSERT_TRUE(net) << error.toStdString();
        ASSERT_TRUE(dir.isValid());
        testfs::write(dir.filePath("Netvigil.ini"), daemonSettings("", false));
    }

    std::unique_ptr<NetnsTopology> net;
    QTemporaryDir dir;
    const QString target = NetnsTopology::targetAddress();
};

} // namespace nvtest
