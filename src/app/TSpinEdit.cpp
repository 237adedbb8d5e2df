#include "app/TSpinEdit.h"

#include <QLineEdit>
#include <algorithm>

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::textChanged);
    setText(QStringLiteral("0"));
    // Leaving the field writes back what it means: a number within the range, and the
    // minimum for text that is not one, so the field never shows what Start would not read.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        const QString clamped = QString::number(checked(value()));
        if (text() != clamped)
            setText(clamped);
    });
}

QString TSpinEdit::text() const {
    return lineEdit()->text();
}

void TSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

void TSpinEdit::setMinValue(int v) {
    if (min_ == v)
        return;
    min_ = v;
    emit textChanged(text());
}

int TSpinEdit::value() const {
    bool ok = false;
    const int v = text().trimmed().toInt(&ok, 10);
    return ok ? v : min_;
}

void TSpinEdit::setValue(int value) {
    setText(QString::number(checked(value)));
}

int TSpinEdit::checked(qint64 value) const {
    if (max_ == min_)
        return static_cast<int>(value);
    return static_cast<int>(std::clamp<qint64>(value, min_, max_));
}

void TSpinEdit::stepBy(int steps) {
    const qint64 next = static_cast<qint64>(value()) + static_cast<qint64>(steps) * increment_;
    setText(QString::number(checked(next)));
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
    // Any text is kept as typed; value() decides what it means.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}
