#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// A listening TCP socket on the event loop that never spins when the process is out of
// descriptors: it keeps one in reserve, and on EMFILE uses it to take and close the waiting
// client (which would otherwise stay ready forever), then pauses until a descriptor frees or
// a while has passed. "::" listens on IPv4 as well (IPv4 alone where IPv6 is off).
class TcpListener : public QObject {
    Q_OBJECT
public:
    explicit TcpListener(int pauseMs, QObject* parent = nullptr);
    ~TcpListener() override;

    // False with the system's reason in *error.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    bool isListening() const { return Fd >= 0; }
    quint16 port() const;

    // A descriptor has been freed: accept again now if paused.
    void resume();

signals:
    // A new connection's descriptor (non-blocking, close-on-exec), now the receiver's.
    void accepted(qintptr descriptor);

private:
    void acceptReady();
    void shed();
    void pause();
    void closeAll();

    int PauseMs;
    int Fd = -1;
    int Reserve = -1;
    QSocketNotifier* Notifier = nullptr;
    QTimer Resume;
};
