#pragma once

#include <QObject>

class QScrollArea;

// In a scrolling dialog the wheel scrolls the dialog, not the spin box or combo box that
// happens to lie under the pointer; a box the user has focused (by click or Tab) still takes
// the wheel. Install once the area's widget holds its boxes.
class WheelScrollsArea : public QObject {
    Q_OBJECT
public:
    explicit WheelScrollsArea(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* Area;
};
