#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(TerminationSignals, EachSignalArrivesOnTheEventLoop) {
    TerminationSignals signals_;
    QSignalSpy spy(&signals_, &TerminationSignals::received);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        spy.clear();
        ASSERT_EQ(::raise(sig), 0);
        // Nothing is delivered inside the signal handler, only from the loop.
        EXPECT_EQ(spy.count(), 0);
        ASSERT_TRUE(spy.wait(5000)) << sig;
        EXPECT_EQ(spy.at(0).at(0).toInt(), sig);
    }
}

TEST(TerminationSignals, DefaultActionComesBackAfterwards) {
    { TerminationSignals signals_; }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // A second instance can be made once the first is gone.
    TerminationSignals again;
    QSignalSpy spy(&again, &TerminationSignals::received);
    ::raise(SIGHUP);
    EXPECT_TRUE(spy.wait(5000));
}

} // namespace
