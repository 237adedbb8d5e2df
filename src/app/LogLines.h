#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QStringList>

// The lines of a log text, indexed once and decoded only when shown, so a log of hundreds of
// thousands of lines loads in a fraction of a second. Lines end at CR LF, LF or CR; a final
// line break ends the last line without starting another.
class LogLines : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogLines(QObject* parent = nullptr);

    // Replaces the content with utf8 (UTF-8 bytes).
    void setContent(QByteArray utf8);

    int count() const { return static_cast<int>(starts_.size()); }
    QString line(int index) const;
    QStringList lines() const;

    // The line of the most bytes (-1 when there is none): in a fixed-pitch face the widest.
    int longestLine() const { return longest_; }
    // Every row's size as the view lays it out; invalid: the view's own measure.
    void setRowSize(QSize size);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QByteArray bytes_;
    QList<qsizetype> starts_; // where each line begins
    QList<qsizetype> ends_;   // where each line's break begins
    int longest_ = -1;
    QSize rowSize_;
};
