#pragma once

#include "fleet/FleetSettings.h"
#include "fleet/SiteFetch.h"
#include "metrics/FleetReport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

// Reads every site's /api/status once per refresh and renders the fleet page from what they
// said. Each site has at most one read under way: one still running when the next refresh
// comes is left to finish (within its bounds), not doubled. A round's page waits only for the
// sites that answered last time; one that stopped answering holds at most one page, then none.
// Lives on a thread of its own (FleetService): nothing here runs on the echoes' loop.
class FleetReader : public QObject {
    Q_OBJECT
public:
    explicit FleetReader(const FleetSettings& settings, const FetchLimits& limits = {},
                         QObject* parent = nullptr);
    ~FleetReader() override;

    // The first round now, then one every refresh.
    void start();

signals:
    void rendered(const FleetPages& pages);
    // Of each page: how long its round waited for its sites, how long the render took (ms).
    void roundTimes(qint64 waitedMs, qint64 renderMs);

private:
    struct Site {
        SiteAddress Address;
        FleetSite View;
        SiteFetch* Reading = nullptr;
        bool Awaited = false;
    };

    void round();
    void fetched(int index, bool ok, const QByteArray& body, const QString& problem);
    void publish();

    FleetSettings Settings;
    FetchLimits Limits;
    QList<QSslCertificate> Extra;
    QString CaProblem;
    QVector<Site> Sites;
    QTimer Refresh; // a child, so it moves to the reader's thread with it
    QElapsedTimer RoundClock;
    bool RoundOpen = false;
    bool Starting = false; // the round's reads are being started: no page before all are
    bool FirstRound = true;
};
