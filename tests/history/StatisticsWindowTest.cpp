// The Statistics window offscreen over a known hour: its figures, a down period drawn as a band
// at its place, the value under the mouse, zoom by dragging, the dark theme and CSV export.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/RoundTripChart.h"
#include "history/StatisticsWindow.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QChart>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace historytest;

#if defined(__SANITIZE_ADDRESS__)
// Qt Charts keeps its title item in a cycle it never frees (allocated inside libQt6Charts);
// only full allocation stacks let the suppression file name that library.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

constexpr qint64 kDownFrom = kT0 + 20 * kMinute;
constexpr qint64 kDownTo = kT0 + 30 * kMinute;

// An hour at one echo a second, 20 ms each, the link down from minute 20 to minute 30.
class StatisticsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.open();
        ASSERT_TRUE(recorder.available());
        clock.Ms = kT0;
        recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1");
        clock.Ms = kDownFrom;
        recorder.recordEvent(LinkEvent::LinkDown, "10.0.0.1");
        clock.Ms = kDownTo;
        recorder.recordEvent(LinkEvent::LinkUp, "10.0.0.1");
        for (qint64 t = kT0; t < kT0 + 60 * kMinute; t += 1000)
            recorder.recordEcho(t >= kDownFrom && t < kDownTo ? lost(t) : ok(t, 20));
        clock.Ms = kT0 + 60 * kMinute;
        recorder.recordEvent(LinkEvent::SessionStopped, "10.0.0.1");
        recorder.flush();

        window.resize(900, 600);
        window.show();
        QApplication::processEvents();
        window.setRange(StatisticsWindow::Range::Hour);
        QApplication::processEvents();
    }

    static bool reddish(QRgb c) { return qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40; }

    QRgb pixel(const QImage& image, qint64 ms, double y) {
        const QPointF p = window.chart()->positionOf(ms, y);
        return image.pixel(int(p.x()), int(p.y()));
    }

    QTemporaryDir dir;
    ManualClock clock{kT0};
    HistoryRecorder recorder{dir.filePath(HistoryTexts::kFileName), {}};
    StatisticsWindow window{recorder};
};

} // namespace

TEST_F(StatisticsWindowTest, FiguresOfTheRange) {
    EXPECT_EQ(window.figureText(HistoryTexts::kSent), "3600");
    EXPECT_EQ(window.figureText(HistoryTexts::kReceived), "3000");
    EXPECT_EQ(window.figureText(HistoryTexts::kLoss), "16.7 %");
    EXPECT_EQ(window.figureText(HistoryTexts::kRoundTrip), "20.000/20.000/20.000/0.000 ms");
    EXPECT_EQ(window.figureText(HistoryTexts::kOutages), "1");
    EXPECT_EQ(window.figureText(HistoryTexts::kDownTime), "10 min 00 s");
    EXPECT_EQ(window.figureText(HistoryTexts::kAvailability), "83.333 %");
    EXPECT_LE(window.chart()->data().RoundTrips.size(), 2 * window.chart()->columns());
}

TEST_F(StatisticsWindowTest, ADownPeriodIsABandAtItsPlace) {
    const QImage image = window.chart()->grab().toImage();
    const double y = 10; // below the round-trip line, above the lost marks
    const qint64 mid = (kDownFrom + kDownTo) / 2;
    EXPECT_TRUE(reddish(pixel(image, mid, y)));
    const double x1 = window.chart()->positionOf(kDownFrom, y).x();
    const double x2 = window.chart()->positionOf(kDownTo, y).x();
    ASSERT_GT(x2 - x1, 20);
    const int py = int(window.chart()->positionOf(mid, y).y());
    EXPECT_TRUE(reddish(image.pixel(int(x1) + 3, py)));
    EXPECT_TRUE(reddish(image.pixel(int(x2) - 3, py)));
    EXPECT_FALSE(reddish(image.pixel(int(x1) - 4, py)));
    EXPECT_FALSE(reddish(image.pixel(int(x2) + 4, py)));
    EXPECT_FALSE(reddish(pixel(image, kT0 + 10 * kMinute, y)));
    EXPECT_FALSE(reddish(pixel(image, kT0 + 45 * kMinute, y)));
}

TEST_F(StatisticsWindowTest, TheValueUnderTheMouse) {
    RoundTripChart* chart = window.chart();
    const QString up = chart->valueTextAt(chart->positionOf(kT0 + 5 * kMinute, 20).toPoint());
    EXPECT_TRUE(up.endsWith(": 20 ms")) << up.toStdString();
    const QString down = chart->valueTextAt(chart->positionOf(kT0 + 25 * kMinute, 10).toPoint());
    EXPECT_TRUE(down.contains(": no reply")) << down.toStdString();
    EXPECT_TRUE(down.contains(" lost")) << down.toStdString();
    EXPECT_TRUE(down.endsWith(", link down")) << down.toStdString();
}

TEST_F(StatisticsWindowTest, DraggingZoomsIntoFinerData) {
    RoundTripChart* chart = window.chart();
    QSignalSpy zoomed(chart, &RoundTripChart::ZoomedTo);
    QWidget* area = chart->viewport();
    const QPoint a = chart->positionOf(kT0 + 40 * kMinute, 10).toPoint();
    const QPoint b = chart->positionOf(kT0 + 45 * kMinute, 10).toPoint();
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, area->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(area, &e);
    };
    send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    send(QEvent::MouseMove, (a + b) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::NoButton);
    ASSERT_EQ(zoomed.size(), 1);
    const qint64 from = zoomed[0][0].toLongLong(), to = zoomed[0][1].toLongLong();
    EXPECT_NEAR(double(from), double(kT0 + 40 * kMinute), 10000);
    EXPECT_NEAR(double(to), double(kT0 + 45 * kMinute), 10000);
    // Five minutes over the plot's width: every echo of them is its own point.
    EXPECT_FALSE(chart->data().FromMinutes);
    EXPECT_GE(chart->data().RoundTrips.size(), 280);
    EXPECT_LE(chart->data().RoundTrips.size(), 2 * chart->columns());
}

TEST_F(StatisticsWindowTest, DarkPaletteGivesTheDarkChart) {
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(window.chart()->chart()->theme(), QChart::ChartThemeDark);
    // The band still shows on the dark background.
    const QImage image = window.chart()->grab().toImage();
    EXPECT_TRUE(reddish(pixel(image, (kDownFrom + kDownTo) / 2, 10)));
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

    EXPECT_NE(window.exportCsv(dir.filePath("no/such/dir/x.csv")), "");
}
