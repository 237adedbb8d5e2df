// The alarm as the desktop plays it: the speaker's tones through the tone player, with the
// event loop run between them, and the system sound.

#include "MonitorFakes.h"

#include "monitor/DesktopAlarmSounder.h"
#include "platform/SystemSound.h"
#include "platform/TonePlayer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Records what would be played, and what ran between the tones.
class RecordingTonePlayer : public TonePlayer {
public:
    QStringList* Journal = nullptr;
    void Beep(int hz, int ms) override { *Journal << QString("beep %1 Hz %2 ms").arg(hz).arg(ms); }
};

TEST(DesktopAlarm, SpeakerTonesWithPendingEventsHandledBetweenThem) {
    QStringList journal;
    RecordingTonePlayer tones;
    tones.Journal = &journal;
    SystemSound system;
    DesktopAlarmSounder sounder(tones, system);

    MonitorRig rig; // its speaker is replaced below by the desktop's
    LinkMonitor monitor(rig.Host, rig.Host.Settings, rig.Echo, rig.Echo, rig.Timer, sounder);
    rig.Echo.Monitor = &monitor;
    rig.Host.Settings.setSound(0);
    for (int i = 0; i < 4; ++i)
        rig.Echo.Push(ScriptedEcho::TimedOut());
    monitor.BstartStopClick();
    for (int t = 0; t < 3; ++t)
        monitor.TimerTimer();
    // Something the user did while the link went down: handled after the first tone.
    QMetaObject::invokeMethod(
        qApp, [&] { journal << "user input handled"; }, Qt::QueuedConnection);
    monitor.TimerTimer();
    ASSERT_FALSE(monitor.LinkUp());
    EXPECT_EQ(journal,
              QStringList({"beep 1400 Hz 50 ms", "user input handled", "beep 1600 Hz 50 ms",
                           "beep 1800 Hz 50 ms", "beep 2000 Hz 50 ms"}));
}

// "Sound Card" where the sound library cannot play (here: a driver that does not exist): one
// line a session in the list and the log, with the library's reason.
TEST(DesktopAlarm, ASoundCardThatCannotSoundIsToldOnceASession) {
    qputenv("CANBERRA_DRIVER", "netvigil-test-no-such-driver");
    QStringList journal;
    RecordingTonePlayer tones;
    tones.Journal = &journal;
    SystemSound system;
    DesktopAlarmSounder sounder(tones, system);
    MonitorRig rig;
    LinkMonitor monitor(rig.Host, rig.Host.Settings, rig.Echo, rig.Echo, rig.Timer, sounder);
    rig.Echo.Monitor = &monitor;
    rig.Host.Settings.setSound(1);
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        for (int i = 0; i < 10; ++i)
            rig.Echo.Push(ScriptedEcho::TimedOut());
        monitor.BstartStopClick();
        for (int t = 0; t < 10; ++t)
            monitor.TimerTimer();
        ASSERT_FALSE(monitor.LinkUp());
        monitor.BstartStopClick();
        const QStringList events = rig.Host.Take();
        const QStringList told = events.filter("Sound Card alarm cannot sound: libcanberra: ");
        ASSERT_EQ(told.size(), 2) << events.join("\n").toStdString(); // the list and the log
        EXPECT_TRUE(told[0].startsWith("display:"));
        EXPECT_TRUE(told[1].startsWith("log:"));
        EXPECT_FALSE(told[0].section("libcanberra: ", 1).isEmpty());
    }
    qunsetenv("CANBERRA_DRIVER");
}

TEST(DesktopAlarm, SystemSoundPlaysOrBeepsWithoutASoundServer) {
    SystemSound system;
    system.Play(); // no sound server here: the beep fallback, quietly
    system.Play();
    SUCCEED();
}

} // namespace
