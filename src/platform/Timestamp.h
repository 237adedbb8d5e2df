#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The "dd-mm-yy hh:nn:ss" stamp that begins every event line.
namespace Timestamp {

enum class Pattern {
    WithSpace,    // "dd-mm-yy hh:nn:ss " for lines whose text starts with a letter or address
    WithoutSpace, // for the lifecycle lines, whose texts begin with a space
};

// The time separator of the user's locale, taken from its short time format.
QString timeSeparator(const QLocale& locale = QLocale::system());

QString format(const QDateTime& when, Pattern pattern, const QString& separator = timeSeparator());

// The stamp for now (from the Clock seam) followed by the event text.
QString line(const QString& text, Pattern pattern = Pattern::WithSpace);

} // namespace Timestamp
