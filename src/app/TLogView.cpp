#include "app/TLogView.h"

#include "app/LogLines.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>

TLogView::TLogView(QWidget* parent) : QListView(parent), lines_(new LogLines(this)) {
    setModel(lines_);
    setUniformItemSizes(true); // keeps a long log cheap: no per-row measuring
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(ScrollPerPixel);
}

void TLogView::setContent(QByteArray utf8) {
    lines_->setRowSize({});
    lines_->setContent(std::move(utf8));
    // Every row as wide as the longest line, so a long line scrolls sideways instead of being
    // cut; measured once, not per row.
    if (lines_->longestLine() < 0)
        return;
    const QModelIndex longest = lines_->index(lines_->longestLine());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    lines_->setRowSize(itemDelegate()->sizeHint(option, longest));
}

int TLogView::lineCount() const {
    return lines_->count();
}

QString TLogView::line(int index) const {
    return lines_->line(index);
}

QStringList TLogView::lines() const {
    return lines_->lines();
}

void TLogView::caretToEndInView() {
    if (lineCount() == 0)
        return;
    const QModelIndex last = lines_->index(lineCount() - 1);
    // The caret goes to the end; nothing is selected until the user selects.
    selectionModel()->clearSelection();
    // NoUpdate moves the current row without selecting it; the plain setCurrentIndex() of the view
    // would select it as well.
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    scrollTo(last, PositionAtBottom);
}

bool TLogView::lastLineInView() const {
    if (lineCount() == 0)
        return true;
    const QRect r = visualRect(lines_->index(lineCount() - 1));
    // A last row that is only partly visible counts as out of view.
    return r.isValid() && viewport()->rect().contains(r);
}

void TLogView::keyPressEvent(QKeyEvent* event) {
    // Copy is handled here because the base class would copy only the current row.
    if (event == QKeySequence::Copy) {
        QModelIndexList rows = selectionModel()->selectedRows();
        // Selected rows come in no promised order, so sorting puts the copied lines in log order.
        std::sort(rows.begin(), rows.end());
        QStringList text;
        for (const QModelIndex& i : rows)
            text << lines_->line(i.row());
        QApplication::clipboard()->setText(text.join(u'\n'));
        return;
    }
    QListView::keyPressEvent(event);
}
