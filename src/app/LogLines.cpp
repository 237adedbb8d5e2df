/*
 * Serves a log to a view from its raw bytes: setContent scans them once for line breaks, and data
 * decodes a row when it is asked for. The two offset lists hold one entry per line and point into
 * bytes_, so all three are replaced together inside one model reset.
 */
#include "app/LogLines.h"

#include <cstring>

LogLines::LogLines(QObject* parent) : QAbstractListModel(parent) {}

void LogLines::setContent(QByteArray utf8) {
    beginResetModel();
    bytes_ = std::move(utf8);
    starts_.clear();
    ends_.clear();
    longest_ = -1;
    const char* data = bytes_.constData();
    const qsizetype size = bytes_.size();
    const qsizetype estimate = size / 64 + 1;
    starts_.reserve(estimate);
    ends_.reserve(estimate);
    qsizetype begin = 0;
    while (begin < size) {
        // memchr finds the usual LF quickly; a lone CR before it also ends a line.
        const void* lf = std::memchr(data + begin, '\n', static_cast<size_t>(size - begin));
        qsizetype end = lf ? static_cast<const char*>(lf) - data : size;
        const void* cr = std::memchr(data + begin, '\r', static_cast<size_t>(end - begin));
        qsizetype next;
        // In "a\rb\n" the CR is at 1 and the LF at 3, so the line is "a" and the next begins at 2.
        // In "a\r\n" the CR touches the LF, and both are skipped as one break.
        if (cr && static_cast<const char*>(cr) - data < end - 1) {
            end = static_cast<const char*>(cr) - data; // a CR inside: it ends this line
            next = end + 1;
        } else if (cr) {
            next = end + 1; // CR LF (or a final lone CR)
            end = static_cast<const char*>(cr) - data;
        } else {
            // Without a break, end is size, so next passes it and the loop stops.
            next = end + 1;
        }
        // Of equally long lines the first is kept.
        if (longest_ < 0 || end - begin > ends_.at(longest_) - starts_.at(longest_))
            longest_ = static_cast<int>(starts_.size());
        starts_.append(begin);
        ends_.append(end);
        begin = next;
    }
    endResetModel();
}

QString LogLines::line(int index) const {
    if (index < 0 || index >= count())
        return {};
    const qsizetype b = starts_.at(index);
    return QString::fromUtf8(bytes_.constData() + b, ends_.at(index) - b);
}

QStringList LogLines::lines() const {
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << line(i);
    return out;
}

int LogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::SizeHintRole && rowSize_.isValid())
        return rowSize_;
    if (role != Qt::DisplayRole)
        return {};
    return line(index.row());
}

void LogLines::setRowSize(QSize size) {
    if (size == rowSize_)
        return;
    rowSize_ = size;
    // An empty model has no valid index to report.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {Qt::SizeHintRole});
}
