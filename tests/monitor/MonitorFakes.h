#pragma once

// Scripted stand-ins for the window, the ping component, the timer and the speaker, so that the
// monitor's session runs tick by tick without a display or a network.

#include "icmp/ProbeTransport.h"
#include "monitor/AddrToDotted.h"
#include "monitor/AlarmSounder.h"
#include "monitor/EchoSource.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorSettings.h"
#include "monitor/TickTimer.h"
#include "platform/Clock.h"
#include "platform/Timestamp.h"
#include "support/FixedClock.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>
#include <vector>

// Records every visible effect as one text, in order; holds the values the monitor works by,
// as the window's controls would write them.
class FakeHost : public MonitorHost {
public:
    MonitorSettings Settings;
    QString Caption = "Start";
    bool SettingsEnabled = true;
    Banner BannerColour = Banner::White;
    QString BannerText = "Idle";
    QString Hint = "Idle";
    QStringList Events; // "display:..", "log:..", "hint:..", "banner:..", "restore", "message:.."
    std::function<void(const QString&)> OnLog;

    FakeHost() {
        Settings.setAddress("10.9.8.7");
        Settings.setSound(2);
    }
    void SetStartStopCaption(const QString& caption) override { Caption = caption; }
    void SetSettingsEnabled(bool enabled) override { SettingsEnabled = enabled; }
    void SetBanner(Banner colour, const QString& caption) override {
        BannerColour = colour;
        BannerText = caption;
        static const char* names[] = {"white", "green", "red"};
        Events << QString("banner:%1:%2").arg(names[int(colour)], caption);
    }
    void Display(const QString& line) override { Events << "display:" + line; }
    void WriteLog(const QString& text) override {
        if (OnLog)
            OnLog(text);
        Events << "log:" + Timestamp::line(text);
    }
    void SetTrayHint(const QString& hint) override {
        Hint = hint;
        Events << "hint:" + hint;
    }
    void RestoreWindow() override { Events << "restore"; }
    void ShowMessage(const QString& text) override { Events << "message:" + text; }

    // Empties the list as it hands it over, so the next call returns only what happened since.
    QStringList Take() { return std::exchange(Events, {}); }
};

// One scripted echo result.
struct Echo {
    int Status;              // replies counted by the engine, 0 for none
    std::uint32_t Address;   // replying address, network byte order
    std::uint32_t RoundTrip; // ms
    QString ErrorText;
};

inline std::uint32_t Addr(int a, int b, int c, int d) {
    return std::uint32_t(a) | std::uint32_t(b) << 8 | std::uint32_t(c) << 16 |
           std::uint32_t(d) << 24;
}

// The ping component as the monitor sees it: its settings and Tag, and its echoes as a
// transport. A scripted step answers the probe it is run for (Reply), leaves it unanswered
// (sets Last only) or throws, as the engine's SendPing could. It answers inside send, which
// the watch takes as well as a later answer.
class ScriptedEcho : public EchoSource, public ProbeTransport {
public:
    LinkMonitor* Monitor = nullptr;
    std::deque<std::function<void()>> Script; // run one per probe; empty = a success
    QString Target;
    int Tag_ = 0;
    int TimeoutMs = 0, Ttl = 0, Size = 0, Sent = 0, Aborts = 0;
    Echo Last{0, 0, 0, "No error"};
    // Answers as the engine does: not inside send but when the test calls Answer().
    bool Deferred = false;
    int Outstanding = 0;

    static Echo Ok(std::uint32_t rtt = 3) { return {1, Addr(10, 9, 8, 7), rtt, "No error"}; }
    static Echo TimedOut() { return {0, 0, 0, "Request timed out"}; }

    void Push(const Echo& e) {
        Script.push_back([this, e] { Reply(e); });
    }
    void Push(std::initializer_list<Echo> es) {
        for (const auto& e : es)
            Push(e);
    }
    // Inside a step: the probe's reply. Outside: the echo out gets it, or the session's next
    // echo does, the ticks run until it goes out.
    void Reply(const Echo& e) {
        if (InStep) {
            Last = e;
            return;
        }
        Script.push_front([this, e] { Reply(e); });
        if (Outstanding > 0) {
            Answer();
            return;
        }
        const int before = Sent;
        for (int t = 0; t < 1000 && Sent == before; ++t)
            Monitor->TimerTimer();
        ASSERT_GT(Sent, before);
    }

    void Configure(const QString& address, int timeoutMs, int ttl, int size) override {
        Target = address;
        TimeoutMs = timeoutMs;
        Ttl = ttl;
        Size = size;
    }
    int Tag() const override { return Tag_; }
    void SetTag(int value) override { Tag_ = value; }

    std::uint64_t send(const QString& host, int timeoutMs, Done done, int, Late) override {
        ++Sent;
        Target = host;
        TimeoutMs = timeoutMs;
        const std::uint64_t probe = ++Probe;
        Pending = std::move(done);
        if (Deferred) {
            ++Outstanding;
            return probe;
        }
        RunStep();
        return probe;
    }
    void cancel(std::uint64_t probe) override {
        if (probe != Probe || !Pending)
            return;
        ++Aborts;
        Outstanding = 0;
        Pending = nullptr;
    }
    // The outstanding echo's result arrives (a deferred source only).
    void Answer() {
        ASSERT_GT(Outstanding, 0);
        --Outstanding;
        RunStep();
    }

private:
    void RunStep() {
        ProbeTransport::Result r;
        InStep = true;
        try {
            if (Script.empty()) {
                Reply(Ok());
            } else {
                auto step = std::move(Script.front());
                Script.pop_front();
                step();
            }
            InStep = false;
            r = ResultOf(Last);
        } catch (const std::exception& e) {
            InStep = false;
            r = ResultOf({0, 0, 0, QString::fromUtf8(e.what())});
        } catch (...) {
            InStep = false;
            r = ResultOf({0, 0, 0, "Echo not sent: unknown error"});
        }
        Done done = std::exchange(Pending, nullptr);
        if (done)
            done(r);
    }
    // As the ping component's transport reads its reply record.
    ProbeTransport::Result ResultOf(const Echo& e) const {
        ProbeTransport::Result r;
        r.address = Target;
        const bool heard = e.Status != 0;
        r.replyFrom = heard ? AddrToDotted(e.Address) : QString();
        r.replied = heard && r.replyFrom == Target;
        if (r.replied) {
            r.roundTripUs = std::int64_t(e.RoundTrip) * 1000;
            r.ttl = 64;
        } else {
            r.status = 11010;
            r.error = e.ErrorText;
        }
        return r;
    }

    bool InStep = false;
    std::uint64_t Probe = 0;
    Done Pending;
};

class FakeTimer : public TickTimer {
public:
    bool On = false;
    int Starts = 0;
    void SetEnabled(bool enabled) override {
        // Only a change from off to on counts; enabling a running timer does not.
        if (enabled && !On)
            ++Starts;
        On = enabled;
    }
    bool Enabled() const override { return On; }
};

class RecordingSounder : public AlarmSounder {
public:
    QStringList Played;           // "tone:1400:50", "pump", "system"
    std::function<void()> OnPump; // what the user does while the alarm lets events through
    void PlayTone(int hz, int ms) override { Played << QString("tone:%1:%2").arg(hz).arg(ms); }
    void PlaySystemSound() override { Played << "system"; }
    void ProcessPendingEvents() override {
        Played << "pump";
        if (OnPump)
            std::exchange(OnPump, nullptr)();
    }
};

// A monitor wired to the fakes, with a fixed clock.
struct MonitorRig {
    FixedClock Time{QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))};
    FakeHost Host;
    ScriptedEcho Echo;
    FakeTimer Timer;
    RecordingSounder Sounder;
    LinkMonitor Monitor{Host, Host.Settings, Echo, Echo, Timer, Sounder};
    int SmsAlerts = 0;

    MonitorRig() {
        Clock::setCurrent(&Time);
        Echo.Monitor = &Monitor;
        QObject::connect(&Monitor, &LinkMonitor::SmsAlertDue, [this] { ++SmsAlerts; });
    }
    // The current clock points into this rig, so it is reset before Time goes away. With two rigs
    // alive, the first to go would take the clock from both.
    ~MonitorRig() { Clock::setCurrent(nullptr); }

    // A tick as the timer delivers it: only while the timer runs.
    void Tick() {
        if (Timer.On)
            Monitor.TimerTimer();
    }
    void Start() {
        // The same click stops a running session, so the caption is checked first.
        ASSERT_EQ(Host.Caption, "Start");
        Monitor.BstartStopClick();
    }
};
