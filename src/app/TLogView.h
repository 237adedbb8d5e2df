#pragma once

#include <QListView>
#include <QStringList>

class LogLines;

// The read-only log viewer: one row per line, only the visible rows laid out and drawn.
// Lines can be selected and copied (Ctrl+C).
class TLogView : public QListView {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);

    void setContent(QByteArray utf8);
    int lineCount() const;
    QString line(int index) const;
    QStringList lines() const;

    // Puts the caret on the last line, selecting nothing, and scrolls it into view.
    void caretToEndInView();
    bool lastLineInView() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    LogLines* lines_;
};
