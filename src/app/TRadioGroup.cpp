/*
 * Builds one radio button per string and reports the chosen index through itemIndexChanged. The
 * button group's ids are the positions in buttons_, so the checked id is the item index and -1
 * means none. Geometry is set by hand, so new items, a resize and a font change each lead back to
 * placeButtons.
 */
#include "app/TRadioGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>

namespace {
constexpr int kLeft = 8;  // as the title
constexpr int kInset = 3; // clear of the frame line
} // namespace

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent)
    : TGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    // Moving the choice toggles one button off and another on; only the second is passed on,
    // giving one signal per change.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            emit itemIndexChanged(id);
    });
}

void TRadioGroup::setItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        group_->addButton(b, i);
        buttons_ << b;
        b->show();
    }
    placeButtons();
}

QStringList TRadioGroup::items() const {
    QStringList out;
    for (const QRadioButton* b : buttons_)
        out << b->text();
    return out;
}

int TRadioGroup::ItemIndex() const {
    return group_->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
    if (index >= 0 && index < buttons_.size()) {
        buttons_.at(index)->setChecked(true);
        return;
    }
    const bool wasChecked = group_->checkedId() != -1;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for the
    // loop. The handler drops those "off" toggles, hence the explicit -1 below.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
    if (wasChecked)
        emit itemIndexChanged(-1);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    TGroupBox::resizeEvent(event);
    placeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
    TGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeButtons();
}

void TRadioGroup::placeButtons() {
    if (buttons_.isEmpty())
        return;
    // Below the title and inside the frame, each button takes an equal share of the height.
    const int top = std::max(titleRect().bottom() + 1, frameRect().top() + kInset);
    // With a 12-pixel title in a box 80 high, top is 12 and inner 65, so three buttons get 21
    // each.
    const int inner = frameRect().bottom() - kInset + 1 - top;
    const int height = std::max(1, inner / static_cast<int>(buttons_.size()));
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_.at(i)->setGeometry(kLeft, top + i * height, width() - kLeft - kInset, height);
}
