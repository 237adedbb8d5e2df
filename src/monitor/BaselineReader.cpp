/*
 * Sums up each host's last day on a background thread. ask() posts the file and hosts to a Worker
 * there, which keeps one SQLite connection open between asks and emits one sum per host, relayed
 * by a queued signal to the BaselineReader's thread. Qt ties a connection to the thread that
 * opened it, so opening, reading and closing all happen in the Worker.
 */
#include "monitor/BaselineReader.h"

#include "history/HistoryLookup.h"

#include <QAtomicInteger>
#include <QSqlDatabase>

namespace {

constexpr char kReadOnlyOptions[] = "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000";
QAtomicInteger<int> readerCount; // only for unique connection names

} // namespace

class BaselineReader::Worker : public QObject {
    Q_OBJECT
public:
    Worker()
        : Connection(
              QStringLiteral("netvigil-baseline-%1").arg(readerCount.fetchAndAddRelaxed(1))) {}
    ~Worker() override { close(); }

    void run(const QString& file, const QStringList& hosts, qint64 nowMs) {
        if (!open(file))
            return; // no history yet: the caps alone judge until the next ask
        const QSqlDatabase db = QSqlDatabase::database(Connection, false);
        for (const QString& host : hosts) {
            QString error;
            const MinuteSummary day =
                HistoryLookup::summed(db, host, nowMs - kSpanMs, nowMs, &error);
            // A host whose read fails gets no signal; the remaining hosts are still read.
            if (error.isEmpty())
                emit read(host, day);
        }
    }

signals:
    void read(const QString& host, const MinuteSummary& day);

private:
    bool open(const QString& file) {
        // Opened is set only after a successful open, so a failed file is tried again on the next
        // ask.
        if (file == Opened)
            return true;
        close();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
            db.setConnectOptions(QLatin1String(kReadOnlyOptions));
            db.setDatabaseName(file);
            if (!db.open()) {
                // Lets go of this handle first: removeDatabase() in close() needs a connection
                // that no QSqlDatabase still refers to.
                db = QSqlDatabase();
                close();
                return false;
            }
        }
        Opened = file;
        return true;
    }
    void close() {
        Opened.clear();
        if (!QSqlDatabase::contains(Connection))
            return;
        QSqlDatabase::database(Connection, false).close();
        QSqlDatabase::removeDatabase(Connection);
    }

    const QString Connection;
    QString Opened;
};

BaselineReader::BaselineReader(QObject* parent) : QObject(parent), Reader(new Worker) {
    qRegisterMetaType<MinuteSummary>();
    Reader->moveToThread(&Thread);
    // The deferred delete runs on the worker's thread as it finishes, so ~Worker closes the
    // connection where it was opened.
    connect(&Thread, &QThread::finished, Reader, &QObject::deleteLater);
    connect(Reader, &Worker::read, this, &BaselineReader::read, Qt::QueuedConnection);
    Thread.start();
}

BaselineReader::~BaselineReader() {
    Thread.quit();
    Thread.wait();
}

void BaselineReader::ask(const QString& file, const QStringList& hosts, qint64 nowMs) {
    if (file.isEmpty() || hosts.isEmpty())
        return;
    QMetaObject::invokeMethod(
        Reader, [r = Reader, file, hosts, nowMs] { r->run(file, hosts, nowMs); },
        Qt::QueuedConnection);
}

#include "BaselineReader.moc"
