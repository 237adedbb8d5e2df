#pragma once

#include <QString>
#include <QStringList>

class TAsyncSocket;
class TSmtpClientBase;

// The DATA request of one client: builds the header lines, hands out the header and body
// lines one after the other with dot-stuffing, paced by the socket's data-sent notification
// (a bounded amount in flight), and ends the message with ".".
class SmtpDataWriter {
public:
    explicit SmtpDataWriter(TSmtpClientBase& client) : Client(client) {}

    // Builds the header lines and starts "DATA".
    void Start();
    // Stops listening for the data-sent notification (the message is over or abandoned).
    void Detach();

private:
    void BuildHeaderLines();
    // Sends the next lines, or "." when there are none; runs after the reply to "DATA" and
    // after each data-sent notification.
    void Next();
    // The next header or body line as it goes on the wire (traced); false at the end.
    bool NextLine(QString& Line);
    void OnDataSent(TAsyncSocket* Sender, quint16 Error);

    // Enough to keep a loopback or LAN link busy between two turns of the event loop, small
    // enough that a long message never piles up in memory.
    static constexpr qint64 kMaxBytesInFlight = 64 * 1024;

    TSmtpClientBase& Client;
    QStringList HeaderLines;
    int ItemPos = -1; // index of the header line last sent
    int BodyLineNum = 0;
    bool MoreBody = false;
    bool Attached = false;
};
