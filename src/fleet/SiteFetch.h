#pragma once

#include "fleet/FleetSettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Bounds of one read of a site: each phase in time, the answer in bytes.
struct FetchLimits {
    int ConnectMs = 3000;   // name lookup, connection and TLS handshake
    int FirstByteMs = 5000; // from the request sent to the first byte of the answer
    int WholeMs = 10000;    // the whole read, from its start
    qsizetype MaxHeadBytes = 16 * 1024;
    qsizetype MaxBodyBytes = 1024 * 1024;
};

// One GET of a site's /api/status over a socket of its own (HTTP/1.1, Connection: close),
// https with the certificate checked against the system's authorities, the extra ones and the
// host name. finished() comes exactly once, never from within start(); whatever the site
// sends, no more than the bounds is held and no longer than WholeMs is waited.
class SiteFetch : public QObject {
    Q_OBJECT
public:
    SiteFetch(const SiteAddress& site, const QList<QSslCertificate>& extraAuthorities,
              const FetchLimits& limits, QObject* parent = nullptr);
    ~SiteFetch() override;

    void start();

    // The body of a Content-Length, close-delimited or chunked answer; nullopt when broken.
    static std::optional<QByteArray> unchunk(const QByteArray& chunked);

signals:
    // ok: body is the answer's; else problem says why, on one line.
    void finished(bool ok, const QByteArray& body, const QString& problem);

private:
    void connected();
    void readable();
    void ended();
    void fail(const QString& problem);
    void finish(bool ok, const QByteArray& body, const QString& problem);
    // Whether the answer is whole: its head read and its body's length reached.
    bool complete();
    void deliver();

    SiteAddress Site;
    QList<QSslCertificate> Extra;
    FetchLimits Limits;
    QTcpSocket* Socket = nullptr; // a QSslSocket for https only: http loads no TLS library
    QTimer Phase;                 // connection, then first byte
    QTimer Whole;
    QByteArray Answer;
    qsizetype HeadEnd = -1; // after the blank line, once read
    qint64 ContentLength = -1;
    bool Chunked = false;
    int Status = 0;
    QString CertificateProblem;
    bool Done = false;
};
