/*
 * Shows ready-made host rows in a tree used as a flat table, under a button that folds it away.
 * showRows reuses the items by position, so each item carries two hidden values: the host's key on
 * the host column and the uplink flag on the state column. Activating a row reads the key to ask
 * for that host's Statistics, and showRows reads both values to find the current row again.
 * setCollapsed hides the list and announces a change, while wantedWidth only names the width that
 * goes with that state and resizes nothing.
 */
#include "app/HostsPane.h"

#include "app/HostsTexts.h"

#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The round trip last: a DOWN host's last reply is the longest text, and a pane too narrow for
// it scrolls it rather than the loss out of sight.
enum Column { kHost, kState, kSince, kLoss, kRoundTrip, kColumns };

// Without a number of its own a row names the host it stands for here.
constexpr int kHostRole = Qt::UserRole;

} // namespace

HostsPane::HostsPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 4, 3);
    layout->setSpacing(2);
    Toggle = new QToolButton(this);
    Toggle->setToolTip(QString::fromLatin1(HostsTexts::kToggleTip));
    Toggle->setAccessibleName(QString::fromLatin1(HostsTexts::kTitle));
    layout->addWidget(Toggle, 0, Qt::AlignLeft);
    List = new QTreeWidget(this);
    List->setColumnCount(kColumns);
    List->setHeaderLabels({QString::fromLatin1(HostsTexts::kColumnHost),
                           QString::fromLatin1(HostsTexts::kColumnState),
                           QString::fromLatin1(HostsTexts::kColumnSince),
                           QString::fromLatin1(HostsTexts::kColumnLoss),
                           QString::fromLatin1(HostsTexts::kColumnRoundTrip)});
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setAllColumnsShowFocus(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->header()->setStretchLastSection(false);
    List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    List->setAccessibleName(QString::fromLatin1(HostsTexts::kTitle));
    layout->addWidget(List, 1);
    layout->addStretch(0); // folded, the toggle stays at the top

    connect(Toggle, &QToolButton::clicked, this, [this] { setCollapsed(!Collapsed); });
    connect(List, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString host = item->data(kHost, kHostRole).toString();
        if (!host.isEmpty())
            emit StatisticsWanted(host);
    });
    // Collapsed is already false here, so this sets the caption and visibility without emitting
    // CollapsedChanged.
    setCollapsed(false);
}

void HostsPane::showRows(const QVector<HostRow>& rows) {
    // The row under the focus stays under it when the order changes.
    const QTreeWidgetItem* current = List->currentItem();
    const QString currentHost = current ? current->data(kHost, kHostRole).toString() : QString();
    const bool wasUplink = current && current->data(kState, kHostRole).toBool();
    // The key and flag are copied out above because this trim may delete the current item itself.
    while (List->topLevelItemCount() > rows.size())
        delete List->takeTopLevelItem(List->topLevelItemCount() - 1);
    for (int i = 0; i < rows.size(); ++i) {
        const HostRow& r = rows[i];
        QTreeWidgetItem* item = List->topLevelItem(i);
        // A new item appends itself to the list; as rows fill from the top, it lands at index i.
        if (!item)
            item = new QTreeWidgetItem(List);
        item->setText(kHost, r.Host);
        item->setText(kState, r.State);
        item->setToolTip(kState, r.HeldBy);
        item->setText(kSince, r.Since);
        item->setText(kRoundTrip, r.RoundTrip);
        item->setToolTip(kRoundTrip, r.RoundTrip); // whole where the pane cuts it
        item->setText(kLoss, r.Loss);
        // Left empty for the uplink, which is why activating that row asks for nothing.
        item->setData(kHost, kHostRole, r.Key);
        item->setData(kState, kHostRole, r.Uplink);
        // Font and colour are set on plain rows too: a reused item may have shown a down host
        // before.
        QFont f = List->font();
        f.setBold(r.Down);
        for (int c = 0; c < kColumns; ++c) {
            item->setFont(c, f);
            item->setForeground(c, r.Down ? QBrush(Qt::red) : QBrush());
        }
        // The uplink has no key, so it is matched by its flag; an empty key never matches a host.
        if (r.Uplink ? wasUplink : (!currentHost.isEmpty() && r.Key == currentHost))
            List->setCurrentItem(item);
    }
}

void HostsPane::setCollapsed(bool collapsed) {
    const bool changed = collapsed != Collapsed;
    Collapsed = collapsed;
    List->setVisible(!collapsed);
    Toggle->setText(QString::fromLatin1(collapsed ? HostsTexts::kExpand : HostsTexts::kCollapse));
    if (changed)
        emit CollapsedChanged(collapsed);
}

// Folded, room is ignored. Open, 1000 gives 420, 300 gives 300, and 100 still gives 160.
int HostsPane::wantedWidth(int room) const {
    return Collapsed ? kFoldedWidth : std::clamp(room, kNarrowestOpenWidth, kOpenWidth);
}
