// The Statistics window offscreen over a real Netvigil.db holding a known hour: its figures,
// the chart's pixels (a down period as a band, no line across the outage, a loss column's
// colour and bar), the hover between two echoes and over a zoomed-out column, zoom and the
// right click back, the range it opens on, following new echoes, and CSV up to now.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/RoundTripChart.h"
#include "history/StatisticsWindow.h"
#include "platform/ChartStyle.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace historytest;

namespace {

constexpr char kTarget[] = "10.201.2.2";
constexpr qint64 kDownFrom = kT0 + 20 * kMinute;
constexpr qint64 kDownTo = kT0 + 30 * kMinute;
// Every other echo lost, the link never judged down.
constexpr qint64 kLossyFrom = kT0 + 40 * kMinute;
constexpr qint64 kLossyTo = kT0 + 50 * kMinute;
constexpr qint64 kEnd = kT0 + 60 * kMinute;

bool reddish(QRgb c) {
    return qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40;
}

// The degraded band's amber: red and green well above blue (the down band's green is not).
bool amber(QRgb c) {
    return qRed(c) - qBlue(c) > 40 && qGreen(c) - qBlue(c) > 30;
}

QRgb lossColour(int lossClass) {
    return 0xff000000 | ChartStyle::kLossColours[lossClass];
}

bool isMedianColour(QRgb c) {
    for (quint32 colour : ChartStyle::kLossColours)
        if ((c & 0xffffff) == colour)
            return true;
    return false;
}

// A session of an hour at one echo a second, 20 ms each; the link down from minute 20 to 30
// (all lost), every other echo lost from minute 40 to 50.
class StatisticsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        historytest::openAndWait(recorder);
        ASSERT_TRUE(recorder.available());
        clock.Ms = kT0;
        recorder.recordEvent(LinkEvent::SessionStarted, kTarget);
        clock.Ms = kDownFrom;
        recorder.recordEvent(LinkEvent::LinkDown, kTarget);
        clock.Ms = kDownTo;
        recorder.recordEvent(LinkEvent::LinkUp, kTarget);
        for (qint64 t = kT0; t < kEnd; t += 1000) {
            const bool down = t >= kDownFrom && t < kDownTo;
            const bool lossy = t >= kLossyFrom && t < kLossyTo && (t / 1000) % 2;
            recorder.recordEcho(down || lossy ? lost(t) : ok(t, 20));
        }
        clock.Ms = kEnd;
        recorder.recordEvent(LinkEvent::SessionStopped, kTarget);
        recorder.flushAndWait();

        window.resize(900, 600);
        window.show();
        QApplication::processEvents();
        window.setRange(StatisticsWindow::Range::Hour);
        QApplication::processEvents();
    }

    QImage image() { return window.chart()->grab().toImage(); }

    QRgb pixel(const QImage& image, qint64 ms, double y) {
        const QPointF p = window.chart()->positionOf(ms, y);
        return image.pixel(int(p.x()), int(std::lround(p.y())));
    }
    // Whether the median is drawn at (ms, y) in that colour (the line is two pixels thick).
    bool medianAt(const QImage& image, qint64 ms, double y, QRgb colour) {
        const QPointF p = window.chart()->positionOf(ms, y);
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixel(int(p.x()), int(std::lround(p.y())) + dy) == colour)
                return true;
        return false;
    }

    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, window.chart()->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.chart(), &e);
    }

    QTemporaryDir dir;
    ManualClock clock{kT0};
    HistoryRecorder recorder{dir.filePath(HistoryTexts::kFileName), {}};
    StatisticsWindow window{recorder};
};

} // namespace

TEST_F(StatisticsWindowTest, FiguresOfTheRange) {
    EXPECT_EQ(window.figureText(HistoryTexts::kSent), "3600");
    EXPECT_EQ(window.figureText(HistoryTexts::kReceived), "2700");
    EXPECT_EQ(window.figureText(HistoryTexts::kLoss), "25 %");
    EXPECT_EQ(window.figureText(HistoryTexts::kRoundTrip), "20.000/20.000/20.000/0.000 ms");
    EXPECT_EQ(window.figureText(HistoryTexts::kOutages), "1");
    EXPECT_EQ(window.figureText(HistoryTexts::kDownTime), "10 min 00 s");
    EXPECT_EQ(window.figureText(HistoryTexts::kAvailability), "83.333 %");
    EXPECT_EQ(window.spanText(),
              QStringLiteral("From %1 to %2")
                  .arg(QDateTime::fromMSecsSinceEpoch(kT0).toString("dd-MM-yy HH:mm:ss t"),
                       QDateTime::fromMSecsSinceEpoch(kEnd).toString("dd-MM-yy HH:mm:ss t")));
    // A column a pixel.
    EXPECT_LE(window.chart()->data().Columns.size(), window.chart()->columns());
    EXPECT_GE(window.chart()->data().Columns.size(), window.chart()->columns() - 1);
    EXPECT_EQ(window.targets(), QStringList({kTarget}));
}

TEST_F(StatisticsWindowTest, ADownPeriodIsABandWithNoLineAcrossIt) {
    const QImage img = image();
    const double below = 10; // under the round-trip line
    const qint64 mid = (kDownFrom + kDownTo) / 2;
    EXPECT_TRUE(reddish(pixel(img, mid, below)));
    const double x1 = window.chart()->positionOf(kDownFrom, below).x();
    const double x2 = window.chart()->positionOf(kDownTo, below).x();
    ASSERT_GT(x2 - x1, 20);
    const int py = int(window.chart()->positionOf(mid, below).y());
    EXPECT_TRUE(reddish(img.pixel(int(x1) + 3, py)));
    EXPECT_TRUE(reddish(img.pixel(int(x2) - 3, py)));
    EXPECT_FALSE(reddish(img.pixel(int(x1) - 4, py)));
    EXPECT_FALSE(reddish(img.pixel(int(x2) + 4, py)));
    EXPECT_FALSE(reddish(pixel(img, kT0 + 10 * kMinute, below)));

    // The median runs at 20 ms up to the outage and from its end, and nowhere in between.
    const int lineY = int(window.chart()->positionOf(kT0, 20).y());
    EXPECT_TRUE(medianAt(img, kT0 + 10 * kMinute, 20, lossColour(0)));
    EXPECT_TRUE(medianAt(img, kT0 + 35 * kMinute, 20, lossColour(0)));
    for (int x = int(x1) + 2; x < int(x2) - 1; ++x)
        for (int y = lineY - 3; y <= lineY + 3; ++y)
            ASSERT_FALSE(isMedianColour(img.pixel(x, y))) << x << "," << y;
    // The loss axis is full over the outage.
    const QPointF full = window.chart()->lossPositionOf(mid, 98);
    EXPECT_EQ(img.pixel(full.toPoint()), 0xff000000 | ChartStyle::kLostColour);
}

TEST_F(StatisticsWindowTest, ALossColumnIsColouredAndHasItsBar) {
    const QImage img = image();
    const qint64 lossy = (kLossyFrom + kLossyTo) / 2;
    // About half lost in each column: the heaviest class, and a bar up to about half.
    EXPECT_TRUE(medianAt(img, lossy, 20, lossColour(4)));
    EXPECT_FALSE(medianAt(img, lossy, 20, lossColour(0)));
    const QPoint bar = window.chart()->lossPositionOf(lossy, 25).toPoint();
    EXPECT_EQ(img.pixel(bar), 0xff000000 | ChartStyle::kLostColour);
    const QPoint above = window.chart()->lossPositionOf(lossy, 85).toPoint();
    EXPECT_NE(img.pixel(above), 0xff000000 | ChartStyle::kLostColour);
    // A clean column has no bar.
    const QPoint clean = window.chart()->lossPositionOf(kT0 + 5 * kMinute, 2).toPoint();
    EXPECT_NE(img.pixel(clean), 0xff000000 | ChartStyle::kLostColour);
}

TEST_F(StatisticsWindowTest, TheHoverNamesTheNearestEchoOrTheColumn) {
    RoundTripChart* chart = window.chart();
    // Zoomed out: the column's figures.
    const QString column = chart->valueTextAt(chart->positionOf(kT0 + 5 * kMinute, 20).toPoint());
    EXPECT_TRUE(column.contains(" sent, 0 lost (0.0 %), median 20 ms")) << column.toStdString();
    const QString down = chart->valueTextAt(chart->positionOf(kT0 + 25 * kMinute, 10).toPoint());
    EXPECT_TRUE(down.contains(" lost (100.0 %)")) << down.toStdString();
    EXPECT_TRUE(down.endsWith(", link down")) << down.toStdString();

    // Zoomed in to a minute, columns are narrower than the time between two echoes: between
    // them the nearest one is named, never "no reply".
    window.zoomTo(kT0 + 5 * kMinute, kT0 + 6 * kMinute);
    const double xa = chart->positionOf(kT0 + 5 * kMinute + 10000, 20).x();
    const double xb = chart->positionOf(kT0 + 5 * kMinute + 11000, 20).x();
    ASSERT_GT(xb - xa, 6);
    for (int x = int(xa); x <= int(xb); ++x) {
        const QString between = chart->valueTextAt(QPoint(x, 100));
        EXPECT_TRUE(between.endsWith(": 20 ms")) << between.toStdString();
    }
    const QString near = chart->valueTextAt(QPoint(int(xa + (xb - xa) * 0.3), 100));
    EXPECT_TRUE(near.contains(
        QDateTime::fromMSecsSinceEpoch(kT0 + 5 * kMinute + 10000).toString("HH:mm:ss")))
        << near.toStdString();
    // A lost echo is named as such.
    window.zoomTo(kLossyFrom, kLossyFrom + kMinute);
    const qint64 lostAt = (kLossyFrom / 1000 % 2 ? kLossyFrom : kLossyFrom + 1000);
    const QString none = chart->valueTextAt(chart->positionOf(lostAt, 20).toPoint());
    EXPECT_TRUE(none.endsWith(": no reply")) << none.toStdString();
}

TEST_F(StatisticsWindowTest, ZoomFollowsTheDragAndRightClickReturnsToTheRange) {
    RoundTripChart* chart = window.chart();
    const qint64 from = window.fromMs(), to = window.toMs();
    const QPoint a = chart->positionOf(kT0 + 40 * kMinute, 10).toPoint();
    const QPoint b = chart->positionOf(kT0 + 45 * kMinute, 10).toPoint();
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(window.zoomed());
    EXPECT_NEAR(double(window.fromMs()), double(kT0 + 40 * kMinute), 10000);
    EXPECT_NEAR(double(window.toMs()), double(kT0 + 45 * kMinute), 10000);
    // The figures are the zoom's: five minutes of the lossy period.
    const qint64 sent = window.figureText(HistoryTexts::kSent).toLongLong();
    EXPECT_NEAR(double(sent), 300, 20);
    EXPECT_EQ(window.figureText(HistoryTexts::kLoss), "50 %");
    // Round steps, no time label twice.
    QStringList labels;
    for (const ChartTick& t : chart->timeTicks())
        labels.append(t.Label);
    EXPECT_GE(labels.size(), 3);
    EXPECT_EQ(labels.removeDuplicates(), 0) << labels.join(' ').toStdString();
    for (const ChartTick& t : chart->timeTicks())
        EXPECT_EQ(qint64(t.Value) % kMinute, 0);
    // The axis names the zone its times are in, the one the "From ... to ..." line names.
    const QString zone = chart->timeZoneText();
    EXPECT_FALSE(zone.isEmpty());
    EXPECT_TRUE(window.spanText().endsWith(' ' + zone))
        << window.spanText().toStdString() << " / " << zone.toStdString();

    mouse(QEvent::MouseButtonPress, a, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(window.zoomed());
    EXPECT_EQ(window.fromMs(), from);
    EXPECT_EQ(window.toMs(), to);
    EXPECT_EQ(window.figureText(HistoryTexts::kSent), "3600");
}

TEST_F(StatisticsWindowTest, FollowsNewEchoesAndExportsUpToNow) {
    // A new session: the window follows it through the recorder's writes.
    clock.Ms = kEnd + kMinute;
    recorder.recordEvent(LinkEvent::SessionStarted, kTarget);
    for (int i = 0; i < 30; ++i) {
        clock.Ms = kEnd + kMinute + i * 1000;
        recorder.recordEcho(ok(clock.Ms, 40));
    }
    recorder.flushAndWait(); // as the recorder's timer does each second
    EXPECT_EQ(window.toMs(), clock.Ms + 1);
    EXPECT_EQ(window.fromMs(), clock.Ms - 3600000);
    EXPECT_TRUE(window.spanText().endsWith(
        QDateTime::fromMSecsSinceEpoch(clock.Ms).toString("dd-MM-yy HH:mm:ss t")));
    // The hour from 14:01:29: the first 89 echoes (all answered) went out of it.
    EXPECT_EQ(window.figureText(HistoryTexts::kSent), "3541");
    EXPECT_EQ(window.figureText(HistoryTexts::kReceived), "2641");
    const ChartColumns& data = window.chart()->data();
    const int last = data.columnAt(clock.Ms);
    ASSERT_GE(last, 0);
    EXPECT_TRUE(data.Columns[last].replied());
    EXPECT_DOUBLE_EQ(data.Columns[last].MedianMs, 40);

    // Written after the last refresh, still exported: the file holds up to now.
    clock.Ms += 1000;
    recorder.recordEcho(ok(clock.Ms, 41));
    const QString file = dir.filePath("export");
    ASSERT_EQ(window.exportCsv(StatisticsWindow::csvFileName(file)), "");
    const QList<QByteArray> lines = testfs::read(file + ".csv").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "time,status,round_trip_ms");
    EXPECT_EQ(
        lines[lines.size() - 2],
        QDateTime::fromMSecsSinceEpoch(clock.Ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() +
            ",OK,41.000");
    EXPECT_EQ(StatisticsWindow::csvFileName("a.CSV"), "a.CSV");
    EXPECT_NE(window.exportCsv(dir.filePath("no/such/dir/x.csv")), "");
}

TEST_F(StatisticsWindowTest, CsvExportHasTheRowsOfTheRange) {
    const QString file = dir.filePath("export.csv");
    ASSERT_EQ(window.exportCsv(file), "");
    const QList<QByteArray> lines = testfs::read(file).split('\n');
    ASSERT_EQ(lines.size(), 3600 + 2); // header, rows, and the empty text after the last newline
    EXPECT_EQ(lines[0], "time,status,round_trip_ms");
    EXPECT_EQ(lines[1], "2026-03-07T14:00:00.000Z,OK,20.000");
    EXPECT_EQ(lines[20 * 60], "2026-03-07T14:19:59.000Z,OK,20.000");
    EXPECT_EQ(lines[20 * 60 + 1], "2026-03-07T14:20:00.000Z,LOST,");
    EXPECT_EQ(lines[3600], "2026-03-07T14:59:59.000Z,OK,20.000");
    EXPECT_EQ(lines[3601], "");

    // Zoomed: the zoomed span alone, as the figures show it.
    window.zoomTo(kT0 + 5 * kMinute, kT0 + 6 * kMinute);
    ASSERT_EQ(window.exportCsv(file), "");
    const QList<QByteArray> zoomed = testfs::read(file).split('\n');
    ASSERT_EQ(zoomed.size(), 60 + 2);
    EXPECT_EQ(zoomed[1], "2026-03-07T14:05:00.000Z,OK,20.000");
    EXPECT_EQ(zoomed[60], "2026-03-07T14:05:59.000Z,OK,20.000");
    EXPECT_EQ(window.figureText(HistoryTexts::kSent), "60");
}

// Degraded time is a band of its own under the outages' and a figure apart from down time;
// an outage reads at least two pixels wide on a month's chart.
TEST_F(StatisticsWindowTest, DegradedIsABandAndAFigureApartAndOutagesShowAtAMonth) {
    EXPECT_EQ(window.figureText(HistoryTexts::kDegradedTime), "-");
    clock.Ms = kT0 + 5 * kMinute;
    recorder.recordEvent(LinkEvent::LinkDegraded, kTarget);
    clock.Ms = kT0 + 11 * kMinute;
    recorder.recordEvent(LinkEvent::LinkHealthy, kTarget);
    recorder.flushAndWait();
    clock.Ms = kEnd;
    window.resetZoom();
    QApplication::processEvents();
    EXPECT_EQ(window.figureText(HistoryTexts::kDegradedTime), "6 min 00 s (10.000 %)");
    EXPECT_EQ(window.figureText(HistoryTexts::kAvailability), "83.333 %");
    const QImage img = image();
    EXPECT_TRUE(amber(pixel(img, kT0 + 8 * kMinute, 10)));
    EXPECT_FALSE(amber(pixel(img, (kDownFrom + kDownTo) / 2, 10)));
    EXPECT_FALSE(amber(pixel(img, kT0 + 15 * kMinute, 10)));
    EXPECT_TRUE(window.chart()
                    ->valueTextAt(window.chart()->positionOf(kT0 + 8 * kMinute, 10).toPoint())
                    .endsWith(HistoryTexts::kHoverDegraded));

    window.setRange(StatisticsWindow::Range::Month);
    QApplication::processEvents();
    const QImage month = image();
    const QPointF at = window.chart()->positionOf(kDownFrom, 10);
    EXPECT_LT(window.chart()->positionOf(kDownTo, 10).x() - at.x(), 1);
    for (int dx : {0, 1})
        EXPECT_TRUE(reddish(month.pixel(int(at.x()) + dx, int(at.y())))) << dx;
}

TEST_F(StatisticsWindowTest, DarkPaletteKeepsTheChartReadable) {
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    dark.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(dark);
    QApplication::processEvents();
    const QImage img = image();
    EXPECT_LT(qGray(pixel(img, kT0 + 11 * kMinute + 30000, 3)), 40); // off the grid lines
    EXPECT_TRUE(reddish(pixel(img, (kDownFrom + kDownTo) / 2, 10)));
    EXPECT_TRUE(medianAt(img, kT0 + 10 * kMinute, 20, lossColour(0)));
}

TEST_F(StatisticsWindowTest, TheTargetChooserShowsEachHostOnOneLine) {
    clock.Ms = kEnd + kMinute;
    recorder.recordEcho(ok(clock.Ms, 20, "bad\nhost\x1b[2J"));
    QSignalSpy written(&recorder, &HistoryRecorder::Flushed);
    window.reload(); // shows what is written, then reads again once the new echo is
    ASSERT_TRUE(written.wait(10000));
    EXPECT_EQ(window.targets(), QStringList({kTarget, "bad\nhost\x1b[2J"}));
    EXPECT_EQ(window.target(), kTarget); // the main host's, though another echoed since
    for (QComboBox* box : window.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            EXPECT_FALSE(box->itemText(i).contains(QRegularExpression("[\\x00-\\x1f]")))
                << box->itemText(i).toStdString();
    window.setTarget(kTarget);
    EXPECT_EQ(window.chart()->data().Target, kTarget);
}

// The pointer's reading belongs to the view it was taken in: a new target, range, zoom or
// return from it clears it. The chooser marks the hosts down.
TEST_F(StatisticsWindowTest, TheReadingIsClearedWhenTheViewChangesAndDownHostsAreMarked) {
    clock.Ms = kEnd + kMinute;
    recorder.recordEcho(ok(clock.Ms, 20, "10.234.3.2"));
    QSignalSpy written(&recorder, &HistoryRecorder::Flushed);
    window.reload();
    ASSERT_TRUE(written.wait(10000));
    const QString hint = window.readingText();
    ASSERT_FALSE(hint.isEmpty());
    RoundTripChart* chart = window.chart();
    const std::function<void()> changes[] = {
        [&] { window.setTarget("10.234.3.2"); },
        [&] { window.setTarget(kTarget); },
        [&] { window.setRange(StatisticsWindow::Range::Day); },
        [&] { window.zoomTo(kT0 + 5 * kMinute, kT0 + 6 * kMinute); },
        [&] { window.resetZoom(); },
        [&] { window.reload(); },
    };
    for (const auto& change : changes) {
        mouse(QEvent::MouseMove, chart->positionOf(kT0 + 5 * kMinute, 20).toPoint(), Qt::NoButton,
              Qt::NoButton);
        ASSERT_NE(window.readingText(), hint);
        change();
        EXPECT_EQ(window.readingText(), hint);
    }

    window.setDownHosts({"10.234.3.2"});
    QComboBox* chooser = nullptr;
    for (QComboBox* box : window.findChildren<QComboBox*>())
        if (box->findData(kTarget) >= 0)
            chooser = box;
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->itemText(chooser->findData("10.234.3.2")), "10.234.3.2 (DOWN)");
    EXPECT_EQ(chooser->itemText(chooser->findData(kTarget)), kTarget);
    window.setDownHosts({});
    EXPECT_EQ(chooser->itemText(chooser->findData("10.234.3.2")), "10.234.3.2");
}

TEST_F(StatisticsWindowTest, NoLineJoinsTheLastEchoOfARunToTheFirstOfTheNext) {
    // The program starts again a moment later: its first echo two seconds after the last one.
    clock.Ms = kEnd + 500;
    recorder.recordEvent(LinkEvent::SessionStarted, kTarget);
    for (qint64 t = kEnd + 1000; t < kEnd + 30000; t += 1000)
        recorder.recordEcho(ok(t, 20));
    clock.Ms = kEnd + 30000;
    recorder.flushAndWait();
    window.zoomTo(kEnd - 10000, kEnd + 10000);
    const QImage img = image();
    const QRgb clean = lossColour(0);
    // Within each run the line runs between its echoes...
    EXPECT_TRUE(medianAt(img, kEnd - 2500, 20, clean));
    EXPECT_TRUE(medianAt(img, kEnd + 1500, 20, clean));
    // ...and nothing joins the two runs.
    const int x1 = int(window.chart()->positionOf(kEnd - 1000, 20).x());
    const int x2 = int(window.chart()->positionOf(kEnd + 1000, 20).x());
    ASSERT_GT(x2 - x1, 30);
    const int lineY = int(window.chart()->positionOf(kEnd, 20).y());
    for (int x = x1 + 4; x < x2 - 4; ++x)
        for (int y = lineY - 3; y <= lineY + 3; ++y)
            ASSERT_FALSE(isMedianColour(img.pixel(x, y))) << x << "," << y;
}

// The range the window opens on: the smallest that holds the target's echoes, the session when
// they all lie in it.
TEST(StatisticsWindowOpening, OpensOnTheSmallestRangeHoldingTheData) {
    struct Case {
        qint64 OldestAgoMs; // the oldest echo
        bool SessionHoldsAll;
        StatisticsWindow::Range Expected;
    };
    using R = StatisticsWindow::Range;
    const Case cases[] = {
        {5 * kMinute, true, R::Session}, {50 * kMinute, false, R::Hour},
        {5 * 3600000, false, R::Day},    {3 * kDay, false, R::Week},
        {40 * kDay, false, R::Month},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.OldestAgoMs);
        QTemporaryDir dir;
        const qint64 now = kT0 + 60 * kDay;
        ManualClock clock{now - c.OldestAgoMs};
        HistoryRecorder recorder{dir.filePath(HistoryTexts::kFileName), {}};
        historytest::openAndWait(recorder);
        recorder.recordEcho(ok(clock.Ms, 20, "10.0.0.7")); // an older target's
        recorder.recordEcho(ok(clock.Ms + 1, 20));
        clock.Ms = c.SessionHoldsAll ? now - c.OldestAgoMs - 1000 : now - kMinute;
        recorder.recordEvent(LinkEvent::SessionStarted, kTarget);
        clock.Ms = now;
        recorder.recordEcho(ok(now - 1000, 20));
        recorder.flushAndWait();
        StatisticsWindow window{recorder};
        window.show();
        window.reload();
        EXPECT_EQ(window.range(), c.Expected);
        EXPECT_EQ(window.target(), kTarget);
        EXPECT_EQ(window.targets(), QStringList({kTarget, "10.0.0.7"})); // the main host first
        window.setTarget("10.0.0.7");
        EXPECT_EQ(window.chart()->data().Target, "10.0.0.7");
    }
}

// The target's newest good path and the one at its last outage, under the figures; a target
// never traced shows none.
TEST_F(StatisticsWindowTest, TheNewestGoodPathAndTheOneAtTheLastOutage) {
    EXPECT_EQ(window.pathText(), "");
    PathRecord good;
    good.TimeMs = kT0 + kMinute;
    good.Target = kTarget;
    good.Reached = true;
    good.Hops = {{"10.1.0.1", 300}, {"", -1}, {kTarget, 900}};
    PathRecord older = good;
    older.TimeMs = kT0;
    older.Hops = {{"10.9.0.1", 300}, {kTarget, 900}};
    PathRecord outage;
    outage.TimeMs = kDownFrom;
    outage.Target = kTarget;
    outage.Outage = true;
    outage.Hops = {{"10.1.0.1", 300}, {"", -1}};
    recorder.recordPath(older);
    recorder.recordPath(good);
    recorder.recordPath(outage);
    recorder.flushAndWait();
    window.reload();
    window.setTarget(kTarget);
    const auto at = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString("dd-MM-yy HH:mm:ss t");
    };
    EXPECT_EQ(window.pathText(), QStringLiteral("Last good path (%1): 10.1.0.1 > quiet > %2\n"
                                                "At the outage (%3): 10.1.0.1 > silent")
                                     .arg(at(good.TimeMs), kTarget, at(outage.TimeMs)));
}
