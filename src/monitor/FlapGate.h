#pragma once

#include "monitor/FlapCounter.h"

#include <QObject>
#include <QTimer>

// One host's state changes through its flap counter: while it flaps they are not reported one
// by one. The change that begins it is reported only when it ends an outage already reported
// (so whoever follows the host never keeps an outage open); settling says the state then.
class FlapGate : public QObject {
    Q_OBJECT
public:
    FlapGate(int changes, int minutes, QObject* parent);

    struct Pass {
        bool report = true; // as usual
        bool began = false; // flapping begins here (after the change, when it is reported)
    };
    // A change to up or down (the first up of a start counts as none).
    Pass pass(bool up);
    bool flapping() const { return Counter.flapping(); }
    // Whether the last change reported was down.
    bool reportedDown() const { return ReportedDown; }

signals:
    void settled(bool up);

private:
    void check();
    void arm();

    FlapCounter Counter;
    QTimer Timer;
    bool Up = true;
    bool Seen = false;
    bool ReportedDown = false;
};
