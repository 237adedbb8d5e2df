// The real program keeps its history: after a kill -9 at most the last second of echoes is
// missing, and a damaged Netvigil.db is kept aside with one line while monitoring goes on.

#include "history/HistoryTexts.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

    QTemporaryDir root;
    QString dir, exe;
    QProcess program;
};

} // namespace

TEST_F(HistoryProcess, AKillLosesAtMostTheLastSecond) {
    start();
    ASSERT_TRUE(testfs::waitFor([&] { return echoTimes().size() >= 3; }, 60000))
        << program.readAllStandardError().constData();
    // Kill just after an echo: its row is the one at risk.
    const int before = int(echoTimes().size());
    ASSERT_TRUE(testfs::waitFor([&] { return log().contains("Link UP"); }));
    QTest::qWait(2500);
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(30000));

    const QList<qint64> times = echoTimes();
    ASSERT_GE(times.size(), before);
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
