#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT delivered on the event loop: the signal handler only writes the
// signal number to a pipe, and a notifier on the other end emits received() from the loop.
// One instance receives them at a time (a second one stays inert); the previous dispositions
// come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};
