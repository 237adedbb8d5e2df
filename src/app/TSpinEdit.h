#pragma once

#include <QAbstractSpinBox>

// A spin edit whose text may hold any string (say, one read from the settings file). Its value
// is the integer in the text, or MinValue when the text is not an integer. Leaving the field or
// spinning it writes the value, kept within the range, back as the text.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    int value() const;
    // Writes the value kept within MinValue..MaxValue (unless both are equal) as the text.
    void setValue(int value);

    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    int Increment() const { return increment_; }
    // The minimum is what text that is no number means, so it changes the value too.
    void setMinValue(int v);
    void setMaxValue(int v) { max_ = v; }
    void setIncrement(int v) { increment_ = v; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    // The text, and so possibly the value, changed (typed, spun, set or read from a file).
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override;

private:
    int checked(qint64 value) const;

    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
};
