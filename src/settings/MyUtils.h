#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QVector>

// The text routines shared by the window's handlers.
namespace MyUtils {

// True when Text is a dotted quad: four groups of one to three decimal digits, each at most
// 255, leading zeros allowed ("010" is ten); nothing is trimmed.
bool IsValidIPv4(const QString& Text);

// Fields Index .. Index+Count-1 of S (1-based, each ended by Sep), less the final character.
// For one field followed by its separator that is exactly the field's value.
QString GetField(QStringView S, int Index, int Count, QChar Sep);

// One line split once, so that reading many fields does not rescan the line.
// field(i) gives the same text as GetField(line, i, 1, sep).
class SeparatedLine {
public:
    SeparatedLine(QStringView line, QChar sep);
    QString field(qint64 index) const;

private:
    QStringView line_;
    QVector<qsizetype> seps_; // positions of the separators, in order
};

} // namespace MyUtils
