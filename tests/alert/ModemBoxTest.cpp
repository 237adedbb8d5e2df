// The Alerts dialog's modem section: its fields round-trip, and "Send test" sends the test
// message to the checked numbers through the modem on a pseudo-terminal.
#include "alert/ModemBox.h"
#include "alert/AlertPolicy.h"
#include "fixtures/FakeModem.h"
#include "support/TestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

TEST(ModemBoxTest, FieldsRoundTripThroughTheFileChecks) {
    // No source of numbers is given, which is enough while nothing is sent.
    ModemBox box({});
    ModemSettings s;
    s.device = QStringLiteral("/dev/ttyUSB0");
    s.baud = 9600;
    s.pin = QStringLiteral("1234");
    box.setSettings(s);
    EXPECT_EQ(box.ed_pin->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box.settings(), s);
    // The field takes the text, but settings() leaves out a PIN that is not all digits.
    box.ed_pin->setText(QStringLiteral("12ab")); // not a PIN: not kept
    EXPECT_TRUE(box.settings().pin.isEmpty());
}

TEST(ModemBoxTest, SendTestReachesTheCheckedNumbers) {
    FakeModem fake;
    ASSERT_TRUE(fake.start()) << fake.error().toStdString();
    QStringList numbers;
    // The numbers are fetched through the callback at each click, so changing the list between
    // clicks is enough.
    ModemBox box([&numbers] { return numbers; });

    // The device is checked before the numbers: with both missing, only the device is named.
    box.btn_test->click();
    EXPECT_EQ(box.lb_result->text(), QStringLiteral("No device set: nothing sent"));

    box.ed_device->setText(fake.device());
    box.btn_test->click();
    EXPECT_EQ(box.lb_result->text(), QStringLiteral("No checked number to send to"));

    // The second number is bad on purpose: it gets its own result line and does not stop the
    // first.
    numbers = {QStringLiteral("359881234567"), QStringLiteral("12ab")};
    bool done = false;
    QObject::connect(&box, &ModemBox::testFinished, [&] { done = true; });
    box.btn_test->click();
    // The button stays off until testFinished, so a second test cannot start meanwhile.
    EXPECT_FALSE(box.btn_test->isEnabled());
    ASSERT_TRUE(testfs::waitFor([&] { return done; }));
    EXPECT_TRUE(box.btn_test->isEnabled());
    EXPECT_EQ(box.lb_result->text(),
              QStringLiteral("359881234567: sent\n12ab: 12ab is not a phone number in "
                             "international form (+ and 7 to 15 digits)"));
    // Just one text reached the modem; the bad number was refused before sending.
    EXPECT_EQ(fake.bodies(), QStringList{AlertPolicy::testMessage().text});
}

} // namespace
