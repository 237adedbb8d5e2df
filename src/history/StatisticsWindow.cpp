/*
 * Shows the recorded echoes of one target as figures and a chart over the span [FromMs, ToMs). The
 * span comes from the chosen range through computeBounds, or directly from zoomTo; Stats is
 * computed for it, showFigures fills the labels, and the chart gets its columns and its periods.
 * Flushed signals from the recorder keep a visible window up to date through follow, which extends
 * the loaded columns where it can instead of reading them whole. Zoomed holds the span still, and
 * Following tells whether its end moves with the clock. The target has to be settled before the
 * range and the figures, because both are read for it.
 */
#include "history/StatisticsWindow.h"

#include "history/HistoryCsv.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/LinkPeriods.h"
#include "history/RoundTripChart.h"
#include "history/TrayFigures.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/PeerText.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace T = HistoryTexts;

namespace {

constexpr qint64 kHourMs = 3600LL * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

// Keeps the two largest units and cuts the rest off without rounding: 59999 ms gives "59 s",
// 3725000 ms gives "1 h 02 min", and 90061 s gives "1 d 1 h".
QString duration(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 86400)
        return QStringLiteral("%1 h %2 min")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24);
}

QString ms3(double v) {
    return QString::number(v, 'f', 3);
}

// Local time, with its zone named.
QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd-MM-yy HH:mm:ss t"));
}

// A resize settles before the chart is read again for its new width.
constexpr int kResizeSettleMs = 150;
// A running session's chart leaves a little room to grow (its axis ends about at now), so it is
// read whole again only now and then.
constexpr qint64 kGrowthParts = 50;
constexpr qint64 kMinGrowthMs = 1000;
constexpr qsizetype kMaxTargetChars = 255;

} // namespace

StatisticsWindow::StatisticsWindow(HistoryRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window), Recorder(recorder), RangeBox(new QComboBox),
      TargetBox(new QComboBox), ExportButton(new QPushButton(QLatin1String(T::kExportCsv))),
      SpanLine(new QLabel), PathLine(new QLabel), Chart(new RoundTripChart),
      HoverLine(new QLabel(QLatin1String(T::kHoverHint))) {
    setWindowTitle(QLatin1String(T::kStatisticsTitle));
    // Esc closes it as it closes a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The box index is cast to Range and back, so the names have to stand in the order of the
    // enum.
    for (const char* name : T::kRangeNames)
        RangeBox->addItem(QLatin1String(name));
    RangeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TargetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TargetBox->setMinimumContentsLength(15);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QLatin1String(T::kRangeCaption)));
    top->addWidget(RangeBox);
    top->addSpacing(12);
    top->addWidget(new QLabel(QLatin1String(T::kTargetCaption)));
    top->addWidget(TargetBox);
    top->addStretch(1);
    top->addWidget(ExportButton);

    auto* grid = new QGridLayout;
    const char* captions[] = {T::kSent,    T::kReceived, T::kLoss,        T::kRoundTrip,
                              T::kOutages, T::kDownTime, T::kLongestDown, T::kAvailability};
    int i = 0;
    for (const char* caption : captions) {
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The caption doubles as the key under which showFigures and figureText find the label
        // again.
        Figures.append({caption, value});
        // Four rows to a pair of columns, caption left and value right: the sixth caption (i = 5)
        // lands in row 1, columns 2 and 3.
        const int row = i % 4, col = i / 4 * 2;
        grid->addWidget(new QLabel(QLatin1String(caption) + QLatin1Char(':')), row, col);
        grid->addWidget(value, row, col + 1);
        ++i;
    }
    {
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The ninth figure has a column pair of its own, hidden until showFigures finds degraded
        // time in the span.
        Figures.append({T::kDegradedTime, value});
        DegradedCaption = new QLabel(QLatin1String(T::kDegradedTime) + QLatin1Char(':'));
        grid->addWidget(DegradedCaption, 0, 4);
        grid->addWidget(value, 0, 5);
        DegradedCaption->setVisible(false);
        value->setVisible(false);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(12);

    SpanLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    HoverLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    HoverLine->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(SpanLine);
    layout->addLayout(grid);
    PathLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PathLine->setWordWrap(true);
    PathLine->setVisible(false);
    layout->addWidget(PathLine);
    layout->addWidget(Chart, 1);
    layout->addWidget(HoverLine);
    resize(860, 600);

    ResizeTimer.setSingleShot(true);
    ResizeTimer.setInterval(kResizeSettleMs);
    // Set before the signal is connected, so building the window does not read the database; the
    // figures come with the first setRange, reload or zoomTo.
    RangeBox->setCurrentIndex(int(Range::Day));
    connect(RangeBox, &QComboBox::currentIndexChanged, this, &StatisticsWindow::showRange);
    // Another target keeps a zoomed span, so two hosts can be compared over the same stretch;
    // otherwise the range is measured again from now.
    connect(TargetBox, &QComboBox::currentIndexChanged, this, [this] {
        if (Zoomed)
            zoomTo(FromMs, ToMs);
        else
            showRange();
    });
    connect(ExportButton, &QPushButton::clicked, this, &StatisticsWindow::exportClicked);
    connect(Chart, &RoundTripChart::Hovered, HoverLine, &QLabel::setText);
    connect(Chart, &RoundTripChart::ZoomedTo, this, &StatisticsWindow::zoomTo);
    connect(Chart, &RoundTripChart::ZoomReset, this, &StatisticsWindow::resetZoom);
    // New echoes arrive written, a batch a second: the window follows them without reading
    // the database for each echo.
    connect(&Recorder, &HistoryRecorder::Flushed, this, [this] {
        // The flag is cleared before reload() runs, because reload() sets it anew from what
        // flush() returns. This pending reload happens even in a hidden window, while plain
        // following needs a visible one without a zoom.
        if (std::exchange(ReloadWhenWritten, false))
            reload();
        else if (isVisible() && !Zoomed)
            follow();
    });
    // A damaged file kept aside: the next read opens the new one.
    connect(&Recorder, &HistoryRecorder::Opened, this, [this] { Reader.close(); });
    // Each resize event restarts the timer, so this runs once after the last of them, and the
    // database is read only if the number of columns really changed.
    connect(&ResizeTimer, &QTimer::timeout, this, [this] {
        if (Chart->columns() != LoadedWidth)
            loadChart();
    });
}

// Opening is tried on each call while Reader is closed. Callers therefore fetch the connection
// here when they need it and do not keep one, as an Opened signal closes Reader between two reads.
QSqlDatabase StatisticsWindow::connection() {
    // Its own read connection on this thread, opened once the writer has the file open.
    if (!Reader.isOpen() && Recorder.available())
        Reader.openReader(Recorder.fileName());
    return Reader.connection();
}

qint64 StatisticsWindow::nowMs() const {
    return Clock::current().nowMs();
}

void StatisticsWindow::setRange(Range range) {
    // A combo box emits nothing when it is given the index it already has, so the same range has
    // to be shown by hand; this also ends a zoom.
    if (RangeBox->currentIndex() == int(range))
        showRange();
    else
        RangeBox->setCurrentIndex(int(range)); // shows it
}

StatisticsWindow::Range StatisticsWindow::range() const {
    return Range(RangeBox->currentIndex());
}

// Looks for the raw host kept as item data, since the shown text may be shortened or carry the
// down mark. A host that is not in the list leaves the choice as it was. A real change emits the
// box's signal and so reads the figures, unless the caller blocks it.
void StatisticsWindow::setTarget(const QString& target) {
    if (const int i = TargetBox->findData(target); i >= 0)
        TargetBox->setCurrentIndex(i);
}

QString StatisticsWindow::target() const {
    return TargetBox->currentData().toString();
}

QStringList StatisticsWindow::targets() const {
    QStringList list;
    for (int i = 0; i < TargetBox->count(); ++i)
        list.append(TargetBox->itemData(i).toString());
    return list;
}

QString StatisticsWindow::readingText() const {
    return HoverLine->text();
}

void StatisticsWindow::setDownHosts(const QStringList& hosts) {
    if (hosts == DownHosts)
        return;
    DownHosts = hosts;
    markDownHosts();
}

// Builds each text from the item data and not from the present text, so marks do not pile up and a
// host that is back loses its mark.
void StatisticsWindow::markDownHosts() {
    for (int i = 0; i < TargetBox->count(); ++i) {
        const QString host = TargetBox->itemData(i).toString();
        const QString shown = PeerText::oneLine(host, kMaxTargetChars);
        TargetBox->setItemText(
            i, DownHosts.contains(host) ? QString::fromLatin1(T::kTargetDown).arg(shown) : shown);
    }
}

void StatisticsWindow::computeBounds() {
    const qint64 now = nowMs();
    // The end is exclusive: the extra millisecond lets an echo stamped exactly now count.
    ToMs = now + 1;
    // Only the session range without a running session stands still; the other spans move or grow
    // with the clock.
    Following = range() != Range::Session || Recorder.sessionStartMs().has_value();
    switch (range()) {
    case Range::Session:
        if (const auto start = Recorder.sessionStartMs()) {
            FromMs = *start;
        } else {
            // None runs: the last one recorded.
            const LinkPeriods p = LinkPeriods::load(connection(), now, std::nullopt);
            // A recorded session from 1000 to 5000 gives [1000, 5001), so that its last
            // millisecond is included. With no session on record the span is the last hour.
            FromMs = p.Sessions.isEmpty() ? now - kHourMs : p.Sessions.last().FromMs;
            ToMs = p.Sessions.isEmpty() ? ToMs : p.Sessions.last().ToMs + 1;
        }
        break;
    case Range::Hour:
        FromMs = now - kHourMs;
        break;
    case Range::Day:
        FromMs = now - kDayMs;
        break;
    case Range::Week:
        FromMs = now - 7 * kDayMs;
        break;
    case Range::Month:
        FromMs = now - 30 * kDayMs;
        break;
    }
}

// Picks the smallest range that reaches back to the target's first echo, trying the session before
// the fixed spans. With a first echo 3 hours ago and a session begun 1 hour ago, the session and
// the hour both start too late, so the day is chosen. It reads target(), so the target box must be
// filled first.
StatisticsWindow::Range StatisticsWindow::openingRange() {
    const QSqlDatabase db = connection();
    const qint64 now = nowMs();
    const qint64 first = ChartColumns::firstEchoMs(db, target());
    std::optional<qint64> session = Recorder.sessionStartMs();
    if (!session) {
        const LinkPeriods p = LinkPeriods::load(db, now, std::nullopt);
        if (!p.Sessions.isEmpty())
            session = p.Sessions.last().FromMs;
    }
    // A negative time is taken as no echo at all: the session is shown if there is one, else the
    // last hour.
    if (first < 0)
        return session ? Range::Session : Range::Hour;
    if (session && first >= *session)
        return Range::Session;
    const std::pair<Range, qint64> spans[] = {
        {Range::Hour, kHourMs}, {Range::Day, kDayMs}, {Range::Week, 7 * kDayMs}};
    for (const auto& [r, span] : spans)
        if (first >= now - span)
            return r;
    // Echoes that began more than 7 days ago end up here, even when they reach back beyond the 30
    // days this range shows.
    return Range::Month;
}

void StatisticsWindow::refreshTargets() {
    const QSqlDatabase db = connection();
    // The main host (the session's) first and chosen; without a session, the newest echo's.
    QString main = Recorder.sessionTarget();
    if (main.isEmpty())
        main = ChartColumns::sessionTarget(db);
    // Only the session's host moves to the top of the list. The fallbacks for a missing session
    // just decide which entry gets selected, and that entry stays in its place.
    QString preferred = main;
    if (preferred.isEmpty())
        preferred = Recorder.lastEcho() ? Recorder.lastEcho()->Target : QString();
    if (preferred.isEmpty())
        preferred = ChartColumns::latestTarget(db);
    QStringList hosts = ChartColumns::targets(db);
    // False for an empty name or a host without stored echoes; such a host is not added, and the
    // list keeps its order.
    if (hosts.removeOne(main))
        hosts.prepend(main);
    // Without the blocker, clear() would signal an index change, and the slot, through showRange
    // and its check for an empty box, would enter refreshTargets again halfway through.
    const QSignalBlocker block(TargetBox);
    TargetBox->clear();
    // A host name is shown on one line, whatever the file holds.
    for (const QString& t : hosts)
        TargetBox->addItem(PeerText::oneLine(t, kMaxTargetChars), t);
    markDownHosts();
    // If the preferred host is not in the list, the first entry stays selected, since a combo box
    // selects the first item added to it when empty.
    if (!preferred.isEmpty())
        setTarget(preferred);
}

void StatisticsWindow::reload() {
    // What is written shows now; the rows just handed over read again once written.
    ReloadWhenWritten = Recorder.flush();
    // The targets come before the range because openingRange measures the echoes of the selected
    // target.
    refreshTargets();
    {
        // Blocked so that a changed index does not load everything once more: showRange below does
        // it exactly once, whether the index changed or not.
        const QSignalBlocker block(RangeBox);
        RangeBox->setCurrentIndex(int(openingRange()));
    }
    showRange();
}

void StatisticsWindow::showRange() {
    Zoomed = false;
    // Covers a window shown without a reload() before, and one whose history held no target so
    // far.
    if (TargetBox->count() == 0)
        refreshTargets();
    computeBounds();
    Stats = LinkStatistics::compute(connection(), target(), FromMs, ToMs, nowMs(),
                                    Recorder.sessionStartMs());
    showFigures();
    loadChart();
}

// Leaves the range box alone, so resetZoom can return to the range by simply showing it again.
void StatisticsWindow::zoomTo(qint64 fromMs, qint64 toMs) {
    Zoomed = true;
    Following = false;
    FromMs = fromMs;
    // Keeps the span at least one millisecond long: zoomTo(5000, 5000) shows [5000, 5001).
    ToMs = std::max(toMs, fromMs + 1);
    Stats = LinkStatistics::compute(connection(), target(), FromMs, ToMs, nowMs(),
                                    Recorder.sessionStartMs());
    showFigures();
    loadChart();
}

void StatisticsWindow::resetZoom() {
    showRange();
}

void StatisticsWindow::loadChart() {
    const QSqlDatabase db = connection();
    const qint64 span = ToMs - FromMs;
    // A running session grows: its columns reach a little past now.
    const qint64 cover = !Zoomed && range() == Range::Session && Following
                             ? span + std::max(span / kGrowthParts, kMinGrowthMs)
                             : span;
    // Another view: the pointer's last reading no longer belongs to it.
    HoverLine->setText(QLatin1String(T::kHoverHint));
    // Remembered so that the resize timer can tell whether the chart now needs another number of
    // columns.
    LoadedWidth = Chart->columns();
    Columns = ChartColumns::load(db, target(), FromMs, ToMs, LoadedWidth, cover);
    const LinkPeriods periods = LinkPeriods::load(db, target(), nowMs(), Recorder.sessionStartMs());
    Chart->setData(Columns, periods.Downs, periods.Degradeds);
}

// The cheap update after each batch: the figures are computed anew, but the columns are only
// advanced. The hover text stays as it is, unlike in loadChart. The bounds are taken afresh, so
// this must not run while zoomed; both callers check that.
void StatisticsWindow::follow() {
    const qint64 from = FromMs;
    computeBounds();
    const QSqlDatabase db = connection();
    Stats = LinkStatistics::compute(db, target(), FromMs, ToMs, nowMs(), Recorder.sessionStartMs());
    showFigures();
    // A changed start means another session, whose columns have nothing in common with the loaded
    // ones. For the fixed ranges the start moves each time, so the test applies to the session
    // alone.
    if (range() == Range::Session && (FromMs != from || ToMs > Columns.endMs())) {
        loadChart(); // another session, or this one outgrew its room
        return;
    }
    // A finished session gets no new columns; its periods are still read below.
    if (Following)
        Columns.advance(db, ToMs);
    const LinkPeriods periods = LinkPeriods::load(db, target(), nowMs(), Recorder.sessionStartMs());
    Chart->setData(Columns, periods.Downs, periods.Degradeds);
}

void StatisticsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Another width gets its own columns, once the resize settles.
    if (isVisible())
        ResizeTimer.start();
}

void StatisticsWindow::showFigures() {
    const LinkStatistics& s = Stats;
    // Without a reply there is no round trip to show, and the figure reads as no value instead of
    // zeros.
    const bool rtt = s.Received > 0;
    const QString none = QLatin1String(T::kNoValue);
    // Keyed by the caption text. A figure added in the constructor needs an entry here as well, or
    // its label stays blank.
    const QMap<QString, QString> text = {
        {T::kSent, QString::number(s.Sent)},
        {T::kReceived, QString::number(s.Received)},
        {T::kLoss, s.Sent ? TrayFigures::percent(s.LossPercent) + QStringLiteral(" %") : none},
        {T::kRoundTrip, rtt ? QStringLiteral("%1/%2/%3/%4 ms")
                                  .arg(ms3(s.MinMs), ms3(s.AvgMs), ms3(s.MaxMs), ms3(s.MdevMs))
                            : none},
        {T::kOutages, QString::number(s.Outages)},
        {T::kDownTime, duration(s.DownMs)},
        {T::kLongestDown, duration(s.LongestDownMs)},
        {T::kAvailability, s.AvailabilityPercent ? QString::number(*s.AvailabilityPercent, 'f', 3) +
                                                       QStringLiteral(" %")
                                                 : none},
        {T::kDegradedTime,
         s.DegradedMs > 0 && s.DegradedPercent
             ? QStringLiteral("%1 (%2 %)")
                   .arg(duration(s.DegradedMs), QString::number(*s.DegradedPercent, 'f', 3))
             : none},
    };
    for (const auto& [caption, label] : Figures) {
        label->setText(text.value(QLatin1String(caption)));
        // Compares pointers, which is enough because the constructor stored this very constant.
        if (caption == T::kDegradedTime) {
            label->setVisible(s.DegradedMs > 0);
            DegradedCaption->setVisible(s.DegradedMs > 0);
        }
    }
    SpanLine->setText(spanText());
    showPaths();
}

namespace {

// Hop by hop: who answered, "quiet" for one that kept silent while a later one answered, and
// "silent" where a path that did not reach the target stops.
QString hopsText(const PathRecord& p) {
    QStringList hops;
    int last = 0;
    // Finds the end of the part worth showing, one past the last hop that answered. For the hops
    // A, none, B, none, none it is 3: the list reads A, quiet, B, and the silent mark follows if
    // the target was not reached. With no answer at all, only that mark can appear.
    for (int i = 0; i < p.Hops.size(); ++i)
        if (!p.Hops[i].Address.isEmpty())
            last = i + 1;
    for (int i = 0; i < last; ++i)
        hops << (p.Hops[i].Address.isEmpty() ? QLatin1String(T::kQuietHop)
                                             : PeerText::oneLine(p.Hops[i].Address, 64));
    if (!p.Reached)
        hops << QLatin1String(T::kSilentHop);
    return hops.join(QLatin1String(T::kHopSeparator));
}

} // namespace

QString StatisticsWindow::pathText() const {
    return PathLine->text();
}

// The paths depend on the target alone, not on the span shown. Reader is used directly here, so it
// has to be open already; the callers of showFigures see to that by computing Stats through
// connection() first.
void StatisticsWindow::showPaths() {
    QStringList lines;
    const QString target = this->target();
    if (!target.isEmpty()) {
        if (const auto good = Reader.lastPath(target, false))
            lines << QString::fromLatin1(T::kLastGoodPath)
                         .arg(timeText(good->TimeMs), hopsText(*good));
        if (const auto outage = Reader.lastPath(target, true))
            lines << QString::fromLatin1(T::kOutagePath)
                         .arg(timeText(outage->TimeMs), hopsText(*outage));
    }
    PathLine->setText(lines.join(QLatin1Char('\n')));
    PathLine->setVisible(!lines.isEmpty());
}

// The end is cut at the present, as ToMs lies a millisecond ahead of it for a running range and a
// zoom may reach further.
QString StatisticsWindow::spanText() const {
    return QString::fromLatin1(T::kFiguresSpan)
        .arg(timeText(FromMs), timeText(std::min(ToMs, nowMs())));
}

QString StatisticsWindow::figureText(const char* caption) const {
    // Compares the text, not the pointer, because a caller may pass its own copy of a caption.
    for (const auto& [c, label] : Figures)
        if (qstrcmp(c, caption) == 0)
            return label->text();
    return {};
}

// "log.CSV" stays as it is, while "log.txt" becomes "log.txt.csv".
QString StatisticsWindow::csvFileName(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".csv");
}

QString StatisticsWindow::exportCsv(const QString& fileName) {
    // The file holds up to now: the rows of the last second are written first.
    Recorder.flushAndWait();
    // Moves ToMs up to the rows just written. A zoomed window exports exactly the span it holds.
    if (!Zoomed)
        follow(); // up to now
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed export
    // leaves an existing file of that name untouched.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QString error;
    // A negative result means failure, with the reason in error; zero rows still make a valid
    // file.
    if (HistoryCsv::write(connection(), FromMs, ToMs, out, &error, target()) < 0) {
        out.cancelWriting();
        return error;
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

void StatisticsWindow::exportClicked() {
    const QString chosen = QFileDialog::getSaveFileName(this, QLatin1String(T::kExportCaption),
                                                        QString(), QLatin1String(T::kExportFilter));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    const QString file = csvFileName(chosen);
    if (const QString error = exportCsv(file); !error.isEmpty())
        MessageBox::show(QString::fromLatin1(T::kExportFailed).arg(file, error),
                         MessageBox::Icon::Warning);
}
