#pragma once

#include <QString>
#include <QStringList>

class TAsyncSocket;
class TSmtpClientBase;

// The DATA request of one client: builds the header lines, hands out the header and body
// lines one after the other with dot-stuffing, paced by the socket's data-sent notification,
// and ends the message with ".".
class SmtpDataWriter {
public:
    explicit SmtpDataWriter(TSmtpClientBase& client) : Client(client) {}

    // Builds the header lines and starts "DATA".
    void Start();
    // Stops listening for the data-sent notification (the message is over or abandoned).
    void Detach();

private:
    void BuildHeaderLines();
    // Sends the next line, or "." when there is none; runs after the reply to "DATA" and
    // after each data-sent notification.
    void Next();
    // Queues one message line (with CR LF) and waits for the data-sent notification.
    void SendLine(const QString& Line);
    void OnDataSent(TAsyncSocket* Sender, quint16 Error);

    TSmtpClientBase& Client;
    QStringList HeaderLines;
    int ItemPos = -1; // index of the header line last sent
    int BodyLineNum = 0;
    bool MoreBody = false;
    bool Attached = false;
};
