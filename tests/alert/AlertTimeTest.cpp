// The times of the alert texts carry their zone, whatever zone the process runs in.
#include "alert/AlertMessage.h"
#include "alert/AlertPolicy.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace {

// Sets TZ for one case and puts the earlier value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone) {
        if (const char* was = std::getenv("TZ"))
            Was = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTz() {
        if (Was)
            setenv("TZ", Was->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> Was;
};

TEST(AlertTimeTest, DownSinceCarriesTheZoneOfTheMoment) {
    const QDate winter(2027, 1, 3);
    const QDate summer(2027, 7, 3);
    const QTime at(20, 39, 8);
    // Each moment is made under its TZ: a local time takes its offset when it is made.
    const struct {
        const char* tz;
        std::function<QDateTime()> since;
        const char* shown;
    } cases[] = {
        {"UTC", [&] { return QDateTime(winter, at); }, "2027-01-03 20:39:08 UTC"},
        {"Europe/Sofia", [&] { return QDateTime(winter, at); }, "2027-01-03 20:39:08 +02:00"},
        {"Europe/Sofia", [&] { return QDateTime(summer, at); }, "2027-07-03 20:39:08 +03:00"},
        {"America/St_Johns", [&] { return QDateTime(winter, at); }, "2027-01-03 20:39:08 -03:30"},
        {"Asia/Kolkata", [&] { return QDateTime(winter, at); }, "2027-01-03 20:39:08 +05:30"},
        // A moment with its own zone keeps it, whatever the process's.
        {"Europe/Sofia", [&] { return QDateTime(winter, at, Qt::UTC); }, "2027-01-03 20:39:08 UTC"},
        {"UTC", [&] { return QDateTime(winter, at, Qt::OffsetFromUTC, 3600); },
         "2027-01-03 20:39:08 +01:00"},
        {"UTC", [&] { return QDateTime(winter, at, QTimeZone("Europe/Sofia")); },
         "2027-01-03 20:39:08 +02:00"},
        {"UTC", [] { return QDateTime(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        const ScopedTz tz(c.tz);
        EXPECT_EQ(AlertMessage::shownTime(c.since()).toStdString(), c.shown);
    }

    const ScopedTz tz("Europe/Sofia");
    EXPECT_EQ(AlertPolicy::downMessage(QStringLiteral("10.0.0.1"), QStringLiteral("router gone"),
                                       QDateTime(winter, at), AlertMessage::Kind::Down)
                  .text.toStdString(),
              "Link DOWN to 10.0.0.1: router gone (down since 2027-01-03 20:39:08 +02:00)");
}

} // namespace
