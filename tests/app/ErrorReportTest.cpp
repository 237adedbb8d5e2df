/*
 * Checks that an exception leaving a handler ends in a message box and the program goes on,
 * whether it comes from a guarded signal, event delivery, a deferred call or a direct run. Each
 * test first creates a MessageBoxRecorder, which collects the boxes for comparison. The event case
 * relies on the application object made in main, since that is what catches there.
 */
#include "platform/ErrorReport.h"
#include "support/MessageBoxRecorder.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An object whose own event handling throws, as a faulty handler would.
class Throwing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Failure("thrown from an event");
        return QObject::event(e);
    }
};

} // namespace

TEST(ErrorReport, AHandlerExceptionIsShownAndTheProgramGoesOn) {
    MessageBoxRecorder boxes;
    QPushButton button;
    int clicks = 0;
    connectGuarded(&button, &QPushButton::clicked, &button, [&] {
        ++clicks;
        throw Failure("Cannot write \xc3\xa9"); // UTF-8, as every what() is
    });
    button.click();
    button.click();
    // The second click shows that the connection survives the first exception.
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral(u"Cannot write \u00e9"));
    EXPECT_EQ(boxes.shown[0].icon, MessageBox::Icon::Critical);
    EXPECT_EQ(boxes.shown[0].caption, QCoreApplication::applicationName());
}

TEST(ErrorReport, AnExceptionOutOfEventDeliveryIsCaughtByTheApplication) {
    MessageBoxRecorder boxes;
    Throwing target;
    // The posted event belongs to Qt, which deletes it after delivery.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(boxes.texts(), QStringList{"thrown from an event"});
}

TEST(ErrorReport, InvokeLaterRunsFromTheEventLoopUnderTheReport) {
    MessageBoxRecorder boxes;
    QObject context;
    bool ran = false;
    invokeLater(&context, [&] {
        ran = true;
        throw 42; // not a std::exception
    });
    EXPECT_FALSE(ran); // never inside the call
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(boxes.texts(), QStringList{"Unknown error."});
}

TEST(ErrorReport, RunTellsWhetherItReported) {
    MessageBoxRecorder boxes;
    EXPECT_TRUE(ErrorReport::run([] {}));
    // False means the exception was reported and went no further.
    EXPECT_FALSE(ErrorReport::run([] { throw Failure("x"); }));
    EXPECT_EQ(boxes.texts(), QStringList{"x"});
}
