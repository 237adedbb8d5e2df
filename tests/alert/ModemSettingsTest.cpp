// The [modem] section: defaults, bad values, and a file without it stays without it.
#include "alert/ModemSettings.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

namespace {

// Reads modem settings from in-memory ConfFile objects and checks the resulting fields, the number
// of problems reported and what is written back. A null entry in the table leaves its key unset,
// which is different from a bad value: unset gives the default silently, bad gives the default and
// one problem. Each row has its own ConfFile, so no key carries over.
TEST(ModemSettingsTest, ReadsWhatIsSetAndNamesWhatIsNot) {
    const struct {
        const char* device;
        const char* baud;
        const char* pin;
        QString wantDevice;
        int wantBaud;
        QString wantPin;
        int problems;
    } cases[] = {
        {nullptr, nullptr, nullptr, {}, 115200, {}, 0},
        {"/dev/ttyUSB0", "9600", "1234", QStringLiteral("/dev/ttyUSB0"), 9600,
         QStringLiteral("1234"), 0},
        {" /dev/ttyACM0 ", "fast", "12345678", QStringLiteral("/dev/ttyACM0"), 115200,
         QStringLiteral("12345678"), 1},
        {"/dev/ttyUSB0", "0", "12ab", QStringLiteral("/dev/ttyUSB0"), 115200, {}, 2},
        {"/dev/ttyUSB0", nullptr, "123", QStringLiteral("/dev/ttyUSB0"), 115200, {}, 1},
    };
    // The device is trimmed of spaces. A baud of "fast" or "0" falls back to 115200, and a PIN
    // that is too short or has letters is dropped, so "0" with "12ab" makes two problems.
    for (const auto& c : cases) {
        ConfFile conf;
        if (c.device)
            conf.setValue(QStringLiteral("modem/device"), QString::fromLatin1(c.device));
        if (c.baud)
            conf.setValue(QStringLiteral("modem/baud"), QString::fromLatin1(c.baud));
        if (c.pin)
            conf.setValue(QStringLiteral("modem/pin"), QString::fromLatin1(c.pin));
        QStringList problems;
        const ModemSettings s = ModemSettings::read(conf, &problems);
        EXPECT_EQ(s.device, c.wantDevice);
        // There is no separate switch: a device name alone turns the modem on.
        EXPECT_EQ(s.Enabled(), !c.wantDevice.isEmpty());
        EXPECT_EQ(s.baud, c.wantBaud);
        EXPECT_EQ(s.pin, c.wantPin);
        EXPECT_EQ(problems.size(), c.problems) << problems.join(u'|').toStdString();
        // A PIN is never repeated, not even a wrong one.
        if (c.pin) {
            // The guard skips unset PINs, because an empty needle would be found in any text.
            EXPECT_FALSE(problems.join(u'|').contains(QLatin1String(c.pin)));
        }
    }
}

TEST(ModemSettingsTest, WritesOnlyWhatIsSetAndReadsItBack) {
    ConfFile empty;
    // Default settings write no key, not even the default baud.
    ModemSettings().write(empty);
    EXPECT_TRUE(empty.values().isEmpty());

    ModemSettings s;
    s.device = QStringLiteral("/dev/ttyUSB1");
    s.baud = 57600;
    // Kept as text, since a number would lose the leading zeros.
    s.pin = QStringLiteral("0000");
    ConfFile conf;
    s.write(conf);
    EXPECT_EQ(ModemSettings::read(conf, nullptr), s);
}

} // namespace
