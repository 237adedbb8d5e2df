#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A read-only multi-line text of whole lines (the event list and the log viewer).
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    int lineCount() const;
    QString line(int index) const;
    QStringList lines() const;

    void addLine(const QString& text);
    void deleteFirstLine();
    // Replaces the content with text split into lines at CR LF, LF or CR.
    void setLinesText(const QString& text);
    void clearLines();

    // Puts the caret after the last character and scrolls it into view.
    void caretToEndInView();

protected:
    // A frame in the highlight colour while the list has the keyboard.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool hasLines_ = false; // an empty document still holds one empty block
};
