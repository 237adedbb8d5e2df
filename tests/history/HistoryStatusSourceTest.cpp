// The status page's figures from the history: each target's own loss, availability and
// chart, never another's.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "metrics/MetricsServer.h"
#include "monitor/HistoryStatusSource.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace historytest;

namespace {

// Records one hour of echoes for two targets through a HistoryRecorder, then asks
// HistoryStatusSource for a report and checks that neither target's figures leak into the other's.
// The live state comes from a fixed LinkStateView, the loss, outage and chart from the stored
// rows. Distinct round trips, 20 and 40 ms, show which target a chart's echoes belong to.
constexpr char kMain[] = "10.201.2.2";
constexpr char kExtra[] = "2001:db8::7";

class TwoTargets : public LinkStateView {
public:
    QVector<TargetStatus> targets() const override {
        return {{kMain, TargetStatus::State::Up, kT0, 20.0, {}},
                {kExtra, TargetStatus::State::Up, kT0, 40.0, {}}};
    }
};

// One GET over loopback: the status and the body.
std::pair<int, QByteArray> fetch(quint16 port, const QByteArray& target) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    s.write("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray in;
    testfs::waitFor([&] {
        in += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    });
    in += s.readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    return {in.mid(9, 3).toInt(), end < 0 ? QByteArray() : in.mid(end + 4)};
}

} // namespace

TEST(HistoryStatusSource, EachTargetHasItsOwnFiguresAndChart) {
    QTemporaryDir dir;
    // An hour at one echo a second each; the extra target down for its last ten minutes.
    ManualClock clock(kT0);
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    historytest::openAndWait(recorder);
    recorder.recordEvent(LinkEvent::SessionStarted, kMain);
    for (qint64 t = kT0; t < kT0 + 60 * kMinute; t += 1000) {
        recorder.recordEcho(ok(t, 20, kMain));
        recorder.recordEcho(t >= kT0 + 50 * kMinute ? lost(t + 500, kExtra)
                                                    : ok(t + 500, 40, kExtra));
    }
    clock.Ms = kT0 + 60 * kMinute;
    recorder.recordEvent(LinkEvent::LinkDown, kExtra,
                         QDateTime::fromMSecsSinceEpoch(kT0 + 50 * kMinute));
    recorder.flushAndWait();

    TwoTargets state;
    HistoryStatusSource source;
    source.setSnapshot(StatusSnapshot::of(state, &recorder));
    StatusSource::Ask ask;
    ask.WindowsMs = {3600000, 86400000};
    ask.ChartMs = 3600000;
    ask.ChartColumns = 120;
    const StatusReport r = source.report(ask);
    ASSERT_EQ(r.Targets.size(), 2);
    const TargetReport& main = r.Targets[0];
    const TargetReport& extra = r.Targets[1];
    EXPECT_EQ(main.Windows[0].Sent, 3600);
    EXPECT_DOUBLE_EQ(*main.Windows[0].LossPercent, 0);
    EXPECT_DOUBLE_EQ(*main.Windows[1].AvailabilityPercent, 100);
    EXPECT_EQ(extra.Windows[0].Sent, 3600);
    EXPECT_NEAR(*extra.Windows[0].LossPercent, 100.0 / 6, 1e-9);
    EXPECT_NEAR(*extra.Windows[1].AvailabilityPercent, 100.0 * 5 / 6, 0.01);
    // The extra target's outage is drawn on its chart only.
    EXPECT_TRUE(main.Chart.Downs.isEmpty());
    ASSERT_EQ(extra.Chart.Downs.size(), 1);
    EXPECT_EQ(extra.Chart.Downs[0].FromMs, kT0 + 50 * kMinute);
    double mainTop = 0, extraTop = 0;
    for (const PageChartColumn& c : main.Chart.Columns)
        mainTop = std::max(mainTop, c.MaxMs.value_or(0));
    for (const PageChartColumn& c : extra.Chart.Columns)
        extraTop = std::max(extraTop, c.MaxMs.value_or(0));
    EXPECT_DOUBLE_EQ(mainTop, 20);
    EXPECT_DOUBLE_EQ(extraTop, 40);
}

// Through the server, the reads and the rendering on the service's own thread over a read-only
// connection of its own: the figures the recorder has written; with no history kept the state
// alone, and /api/history says why it has nothing.
TEST(HistoryStatusSource, TheServiceAnswersFromItsOwnThreadAndConnection) {
    QTemporaryDir dir;
    ManualClock clock(kT0);
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    ASSERT_TRUE(openAndWait(recorder));
    recorder.recordEvent(LinkEvent::SessionStarted, kMain);
    for (qint64 t = kT0; t < kT0 + 10 * kMinute; t += 1000)
        recorder.recordEcho(t % 10000 == 0 ? lost(t, kMain) : ok(t, 20, kMain));
    recorder.recordEcho(ok(kT0 + 10 * kMinute, 20, kExtra));
    clock.Ms = kT0 + 10 * kMinute + 1000;
    ASSERT_TRUE(recorder.flushAndWait());

    TwoTargets state;
    for (HistoryRecorder* history : {&recorder, static_cast<HistoryRecorder*>(nullptr)}) {
        SCOPED_TRACE(history ? "with the history" : "without");
        MetricsServer server([] { return QByteArray("m 1\n"); });
        server.setStatusService(std::make_unique<HistoryStatusService>(state, history));
        ListenAddress where;
        where.Address = QHostAddress::LocalHost;
        QString error;
        ASSERT_TRUE(server.listen(where, &error)) << error.toStdString();

        const auto [code, body] = fetch(server.port(), "/api/status");
        ASSERT_EQ(code, 200) << body.constData();
        const QJsonArray targets = QJsonDocument::fromJson(body).object()["targets"].toArray();
        ASSERT_EQ(targets.size(), 2);
        EXPECT_EQ(targets[0].toObject()["host"].toString(), kMain);
        const QJsonValue loss = targets[0].toObject()["loss_1h"];
        if (history)
            EXPECT_DOUBLE_EQ(loss.toDouble(), 10.0);
        else
            EXPECT_TRUE(loss.isNull());

        const auto [historyCode, echoes] =
            fetch(server.port(), "/api/history?target=" + QByteArray(kMain) +
                                     "&from=" + QByteArray::number(kT0 / 1000) +
                                     "&to=" + QByteArray::number(kT0 / 1000 + 60));
        if (history) {
            ASSERT_EQ(historyCode, 200) << echoes.constData();
            EXPECT_EQ(QJsonDocument::fromJson(echoes).object()["echoes"].toArray().size(), 60);
        } else {
            EXPECT_EQ(historyCode, 503) << echoes.constData();
        }
        const auto [pageCode, page] = fetch(server.port(), "/?range=1h");
        EXPECT_EQ(pageCode, 200);
        EXPECT_TRUE(page.contains(kExtra)) << page.left(2000).constData();
    }
}

// A range read from the summaries: per minute, or the minutes added up per hour, each span
// whole (the one holding the range's start included), replies' min, mean and max in ms.
TEST(HistoryStatusSource, SummariesAreReadPerMinuteOrPerHour) {
    QTemporaryDir dir;
    ManualClock clock(kT0);
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    ASSERT_TRUE(openAndWait(recorder));
    // Two hours, an echo every 10 s: 20 ms, then 30 ms with the last ten minutes lost.
    for (qint64 t = kT0; t < kT0 + 120 * kMinute; t += 10000)
        recorder.recordEcho(t < kT0 + 60 * kMinute    ? ok(t, 20, kMain)
                            : t < kT0 + 110 * kMinute ? ok(t, 30, kMain)
                                                      : lost(t, kMain));
    recorder.recordEcho(ok(kT0, 99, kExtra)); // another target's minute is not counted
    clock.Ms = kT0 + 120 * kMinute;
    ASSERT_TRUE(recorder.flushAndWait());

    TwoTargets state;
    HistoryStatusSource source;
    source.setSnapshot(StatusSnapshot::of(state, &recorder));
    QVector<SummaryRow> rows;
    QString error;
    ASSERT_TRUE(source.summaries(kMain, kT0 + 30000, kT0 + 120 * kMinute, 1, 10000, &rows, &error))
        << error.toStdString();
    ASSERT_EQ(rows.size(), 120);
    EXPECT_EQ(rows[0].TimeMs, kT0);
    EXPECT_EQ(rows[0].Sent, 6);
    EXPECT_DOUBLE_EQ(*rows[0].AvgMs, 20);
    EXPECT_EQ(rows[119].TimeMs, kT0 + 119 * kMinute);
    EXPECT_EQ(rows[119].Received, 0);
    EXPECT_FALSE(rows[119].MinMs || rows[119].AvgMs || rows[119].MaxMs);

    ASSERT_TRUE(
        source.summaries(kMain, kT0 + 30000, kT0 + 120 * kMinute, 60, 10000, &rows, &error));
    ASSERT_EQ(rows.size(), 2);
    const struct {
        qint64 time, sent, received;
        double min, avg, max;
    } hours[] = {{kT0, 360, 360, 20, 20, 20}, {kT0 + 60 * kMinute, 360, 300, 30, 30, 30}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].TimeMs, hours[i].time);
        EXPECT_EQ(rows[i].Sent, hours[i].sent);
        EXPECT_EQ(rows[i].Received, hours[i].received);
        EXPECT_DOUBLE_EQ(*rows[i].MinMs, hours[i].min);
        EXPECT_DOUBLE_EQ(*rows[i].AvgMs, hours[i].avg);
        EXPECT_DOUBLE_EQ(*rows[i].MaxMs, hours[i].max);
    }
    // The row bound: at most maxRows + 1, so the caller sees there were more.
    ASSERT_TRUE(source.summaries(kMain, kT0, kT0 + 120 * kMinute, 1, 10, &rows, &error));
    EXPECT_EQ(rows.size(), 11);
}
