#pragma once

#include "app/HostRows.h"

#include <QWidget>

class QToolButton;
class QTreeWidget;

// Every watched host with its state beside the event list, the uplink on a row of its own and
// the down hosts first. Folds to a narrow strip; a double click asks for a host's Statistics.
class HostsPane : public QWidget {
    Q_OBJECT
public:
    explicit HostsPane(QWidget* parent = nullptr);

    void showRows(const QVector<HostRow>& rows);
    bool collapsed() const { return Collapsed; }
    void setCollapsed(bool collapsed);
    // The pane's width as it stands, open or folded; open, at most `room`.
    int wantedWidth(int room = kOpenWidth) const;

    QToolButton* Toggle;
    QTreeWidget* List;

    static constexpr int kOpenWidth = 420; // a DOWN host's last reply and its loss side by side
    static constexpr int kFoldedWidth = 24;
    static constexpr int kNarrowestOpenWidth = 160;

signals:
    void StatisticsWanted(const QString& host);
    void CollapsedChanged(bool collapsed);

private:
    bool Collapsed = false;
};
