// The alarm as the desktop plays it: the speaker's tones through the tone player, with the
// event loop run between them, and the system sound.

#include "MonitorFakes.h"

#include "monitor/DesktopAlarmSounder.h"
#include "platform/SystemSound.h"
#include "platform/TonePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what would be played, and what ran between the tones.
class RecordingTonePlayer : public TonePlayer {
public:
    QStringList* Journal = nullptr;
    bool Device = true; // false: as on a machine where no device takes the tones
    void Beep(int hz, int ms) override { *Journal << QString("beep %1 Hz %2 ms").arg(hz).arg(ms); }
    bool LastPlayed() const override { return Device; }
};

// Each session of a down link: the lines the monitor gave, for the given sound.
QStringList downSession(MonitorRig& rig, LinkMonitor& monitor) {
    for (int i = 0; i < 10; ++i)
        rig.Echo.Push(ScriptedEcho::TimedOut());
    monitor.BstartStopClick();
    for (int t = 0; t < 10; ++t)
        monitor.TimerTimer();
    EXPECT_FALSE(monitor.LinkUp());
    monitor.BstartStopClick();
    return rig.Host.Take();
}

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
        const QStringList events = downSession(rig, monitor);
        const QStringList told = events.filter("Sound Card alarm cannot sound: ");
        ASSERT_EQ(told.size(), 2) << events.join("\n").toStdString(); // the list and the log
        EXPECT_TRUE(told[0].startsWith("display:"));
        EXPECT_TRUE(told[1].startsWith("log:"));
        // The library's reason, and the theme's file it found or the sound it looked for.
        EXPECT_TRUE(told[0].contains("(libcanberra: ")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("bell")) << told[0].toStdString();
    }
    qunsetenv("CANBERRA_DRIVER");
}

// "PC Speaker" where no device takes the tones: told once a session, with what to do.
TEST(DesktopAlarm, ASpeakerThatCannotSoundIsToldOnceASessionWithWhatToDo) {
    QStringList journal;
    RecordingTonePlayer tones;
    tones.Journal = &journal;
    SystemSound system;
    DesktopAlarmSounder sounder(tones, system);
    MonitorRig rig;
    LinkMonitor monitor(rig.Host, rig.Host.Settings, rig.Echo, rig.Echo, rig.Timer, sounder);
    rig.Echo.Monitor = &monitor;
    rig.Host.Settings.setSound(0);
    const struct {
        bool device;
        int told; // lines: the list's and the log's
    } cases[] = {{true, 0}, {false, 2}, {false, 2}};
    for (const auto& c : cases) {
        tones.Device = c.device;
        const QStringList events = downSession(rig, monitor);
        const QStringList told = events.filter("PC Speaker alarm cannot sound: ");
        EXPECT_EQ(told.size(), c.told) << events.join("\n").toStdString();
        for (const QString& line : told)
            EXPECT_TRUE(line.endsWith("choose Sound Card, or No Sound and the SMS alert"));
    }
}

// The theme's sound is found where the desktop keeps themes, the user's own first.
TEST(DesktopAlarm, TheThemesSoundIsFoundInTheFirstDataDirThatHasIt) {
    QTemporaryDir user, system;
    ASSERT_TRUE(user.isValid() && system.isValid());
    const auto put = [](const QString& dir, const char* name) {
        QDir().mkpath(dir + "/sounds/freedesktop/stereo");
        QFile f(dir + "/sounds/freedesktop/stereo/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QStringList dirs{user.path(), system.path()};
    EXPECT_EQ(SystemSound::findThemeSound(dirs, "freedesktop", "bell"), "");
    put(system.path(), "bell.oga");
    EXPECT_EQ(SystemSound::findThemeSound(dirs, "freedesktop", "bell"),
              system.path() + "/sounds/freedesktop/stereo/bell.oga");
    put(user.path(), "bell.wav");
    EXPECT_EQ(SystemSound::findThemeSound(dirs, "freedesktop", "bell"),
              user.path() + "/sounds/freedesktop/stereo/bell.wav");
    EXPECT_EQ(SystemSound::findThemeSound(dirs, "other", "bell"), "");
}

TEST(DesktopAlarm, SystemSoundPlaysOrBeepsWithoutASoundServer) {
    SystemSound system;
    system.Play(); // no sound server here: the beep fallback, quietly
    system.Play();
    SUCCEED();
}

} // namespace
