/*
 * Streams the echoes of a time range from the database to a device as CSV lines, one row at a
 * time, so a long export is never held in memory as a whole.
 */
#include "history/HistoryCsv.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryTexts.h"

#include <QDateTime>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

qint64 HistoryCsv::write(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, QIODevice& out,
                         QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT key, status, rtt FROM echoes WHERE key >= ? AND key < ?"
                             " ORDER BY key"));
    q.addBindValue(EchoKey::fromMs(fromMs));
    q.addBindValue(EchoKey::fromMs(toMs));
    // The query runs before the header goes out, so a failing one leaves the device untouched.
    if (!q.exec()) {
        *error = q.lastError().text();
        return -1;
    }
    QByteArray line = QByteArray(HistoryTexts::kCsvHeader) + '\n';
    // A short write counts as a failure too.
    if (out.write(line) != line.size()) {
        *error = out.errorString();
        return -1;
    }
    qint64 rows = 0;
    while (q.next()) {
        const qint64 ms = EchoKey::toMs(q.value(0).toLongLong());
        const bool ok = q.value(1).toLongLong() == EchoRecord::kSuccessStatus;
        line = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
        line += ',';
        line += ok ? HistoryTexts::kCsvOk : HistoryTexts::kCsvLost;
        line += ',';
        // A lost echo leaves the field empty, its line ending in the comma; 12345 becomes 12.345.
        if (ok) // microseconds, written as milliseconds with three decimals like ping
            line += QByteArray::number(double(q.value(2).toLongLong()) / 1000.0, 'f', 3);
        line += '\n';
        if (out.write(line) != line.size()) {
            *error = out.errorString();
            // The lines written so far stay in the device; -1 tells the caller that the output is
            // incomplete.
            return -1;
        }
        ++rows;
    }
    return rows;
}
