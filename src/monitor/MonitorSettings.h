#pragma once

#include <QObject>
#include <QString>

// The values the monitor works by, as the settings controls read them (unclamped: Start and the
// tick decide what an odd value means). The window or netvigild writes them; the monitor reads
// them at the moment it needs each one, and changes one itself only to clear the mute at an
// outage, which the window then shows.
class MonitorSettings : public QObject {
    Q_OBJECT
public:
    enum class Value { Address, Interval, Timeout, Ttl, Length, SmsDelay, Mute, Sound };

    explicit MonitorSettings(QObject* parent = nullptr);

    const QString& address() const { return FAddress; }
    int interval() const { return FInterval; } // seconds between scheduled echoes
    int timeout() const { return FTimeout; }   // seconds
    int ttl() const { return FTtl; }
    int length() const { return FLength; }
    int smsDelay() const { return FSmsDelay; } // down ticks before the alert
    bool mute() const { return FMute; }
    int sound() const { return FSound; } // 0 PC Speaker, 1 Sound Card, else silent

    void setAddress(const QString& address);
    void setInterval(int seconds);
    void setTimeout(int seconds);
    void setTtl(int ttl);
    void setLength(int length);
    void setSmsDelay(int ticks);
    void setMute(bool mute);
    void setSound(int index);

signals:
    // One value took a new one (a write of the same value is none).
    void changed(MonitorSettings::Value which);

private:
    template <typename T> void write(T& field, const T& value, Value which);

    QString FAddress;
    int FInterval;
    int FTimeout;
    int FTtl;
    int FLength;
    int FSmsDelay;
    bool FMute = false;
    int FSound;
};
