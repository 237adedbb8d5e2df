#pragma once

#include "metrics/StatusReport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The JSON bodies of /api/status and /api/history, written in a fixed key order.
class StatusJson {
public:
    // {"targets": [{"host", "state", "since", "rtt_ms", "loss_1h", "availability_24h"}],
    //  "uplink": null or {"state", "since"}}: Windows[0] of each target is the last hour,
    //  Windows[1] the last 24 hours.
    static QByteArray status(const StatusReport& report);
    // {"target", "from", "to", "echoes": [{"time", "status", "rtt_ms", "ttl"}]}
    static QByteArray history(const QString& target, qint64 fromMs, qint64 toMs,
                              const QVector<EchoRow>& rows);
    // time,status,round_trip_ms: the Statistics window's export format.
    static QByteArray historyCsv(const QVector<EchoRow>& rows);
    // {"target", "from", "to", "resolution", "rows": [{"time", "sent", "received", "min_ms",
    //  "avg_ms", "max_ms"}]}: a range too long for its echoes, from the summaries.
    static QByteArray summaries(const QString& target, qint64 fromMs, qint64 toMs,
                                const char* resolution, const QVector<SummaryRow>& rows);
    // <resolution>,sent,received,min_ms,avg_ms,max_ms: the same as CSV.
    static QByteArray summariesCsv(const char* resolution, const QVector<SummaryRow>& rows);

    static QByteArray string(const QString& text); // a JSON string literal
    static QByteArray time(qint64 ms);             // ISO 8601 UTC with ms, quoted
};
