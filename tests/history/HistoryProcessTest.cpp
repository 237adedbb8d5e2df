// The real program keeps its history: after a kill -9 at most the last second of echoes is
// missing, and a damaged Netvigil.db is kept aside with one line while monitoring goes on.

#include "history/HistoryTexts.h"
#include "metrics/MetricsTexts.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(NV_BINARY_DIR "/src/app/netvigil");

class HistoryProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBinary));
        ASSERT_TRUE(root.isValid());
        dir = root.filePath("app");
        QDir().mkpath(dir);
        QDir().mkpath(root.filePath("home"));
        exe = dir + "/netvigil";
        if (::link(QFile::encodeName(kBinary).constData(), QFile::encodeName(exe).constData())) {
            ASSERT_TRUE(QFile::copy(kBinary, exe));
        }
        // Watch loopback every two seconds (one second timeout).
        SettingsRecord s;
        s.texts = {"127.0.0.1", "2", "1", "64", "64", "127.0.0.1", "25", "test", "down", "60"};
        s.pass = "pw";
        SettingsFile::save(dir + "/Netvigil.ini", s);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    void start() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
        e.insert("HOME", root.filePath("home"));
        e.remove("XDG_DATA_HOME");
        program.setProcessEnvironment(e);
        program.start(exe, {"127.0.0.1"});
        ASSERT_TRUE(program.waitForStarted(30000));
    }

    // Times (UTC ms) of the stored echoes, read by a connection of our own.
    QList<qint64> echoTimes() {
        QList<qint64> times;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
            db.setDatabaseName(dir + "/" + HistoryTexts::kFileName);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("SELECT key / 1000 FROM echoes ORDER BY key"))
                    while (q.next())
                        times << q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase("reader");
        return times;
    }

    QString log() { return QString::fromUtf8(testfs::read(dir + "/Netvigil.log")); }

    // Serves the program's metrics on a free loopback port.
    void serveMetrics() {
        {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            metricsPort = probe.serverPort();
        }
        testfs::write(dir + "/Netvigil.conf",
                      QStringLiteral("[metrics]\nlisten=127.0.0.1:%1\n").arg(metricsPort).toUtf8());
    }

    // Echoes the program has judged, as its metrics count them; -1 while they do not answer.
    qint64 echoesJudged() {
        std::unique_ptr<QNetworkReply> reply(nam.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)))));
        if (!testfs::waitFor([&] { return reply->isFinished(); }, 5000) ||
            reply->error() != QNetworkReply::NoError)
            return -1;
        const QByteArray family = QByteArray(MetricsTexts::kEchoes) + '{';
        qint64 judged = 0;
        bool counted = false;
        for (const QByteArray& line : reply->readAll().split('\n')) {
            if (line.startsWith(family)) {
                judged += line.mid(line.lastIndexOf(' ') + 1).toLongLong();
                counted = true;
            }
        }
        return counted ? judged : -1;
    }

    QTemporaryDir root;
    QString dir, exe;
    QProcess program;
    QNetworkAccessManager nam;
    quint16 metricsPort = 0;
};

} // namespace

TEST_F(HistoryProcess, AKillLosesAtMostTheLastSecond) {
    serveMetrics();
    start();
    ASSERT_TRUE(testfs::waitFor([&] { return echoTimes().size() >= 3; }, 60000))
        << program.readAllStandardError().constData();
    const int before = int(echoTimes().size());
    ASSERT_TRUE(testfs::waitFor([&] { return log().contains("Link UP"); }));
    // Kill just after an echo was judged (its count moved on): its row, still waiting for the
    // next write, is the one at risk. Two echoes on, not one: the rows seen above were just
    // written, and the next echo alone would find a slow writer still in step.
    qint64 judged = -1;
    ASSERT_TRUE(testfs::waitFor([&] { return (judged = echoesJudged()) > 0; }))
        << program.readAllStandardError().constData() << log().toStdString();
    const qint64 seen = judged;
    ASSERT_TRUE(testfs::waitFor([&] { return (judged = echoesJudged()) >= seen + 2; }));
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(30000));

    const QList<qint64> times = echoTimes();
    ASSERT_GE(times.size(), before);
    // Of the echoes judged, only the last (judged just before the kill) may be missing.
    EXPECT_GE(times.size(), judged - 1);
    // Echoes go out every two seconds (plus the reply time); rows are written within a second
    // of their echo, so the newest stored row is at most one interval and one second old.
    EXPECT_GE(times.last(), killedAt - 2000 - 1000 - 500) << killedAt - times.last();
    for (int i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i] - times[i - 1], 2000 + 1000) << i; // no row lost in between
}

TEST_F(HistoryProcess, ADamagedDatabaseIsKeptAsideAndMonitoringGoesOn) {
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(100);
    testfs::write(dir + "/" + HistoryTexts::kFileName, garbage);
    start();
    ASSERT_TRUE(testfs::waitFor([&] { return echoTimes().size() >= 2; }, 60000))
        << program.readAllStandardError().constData() << log().toStdString();
    const QString text = log();
    EXPECT_EQ(text.count(QString(HistoryTexts::kKeptAside).arg("Netvigil.db.bad")), 1)
        << text.toStdString();
    EXPECT_TRUE(text.contains("Link UP to 127.0.0.1")) << text.toStdString();
    EXPECT_EQ(testfs::read(dir + "/" + HistoryTexts::kFileName + ".bad"), garbage);
}
