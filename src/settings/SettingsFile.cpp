/*
 * Converts the settings controls to and from a text of five lines whose fields are known only by
 * position, so format and apply must write and read them in the same order. save builds the whole
 * content in memory before it writes; load reads the whole file before apply changes a value.
 * apply fills the controls line by line without rollback, so an error in a later line leaves the
 * earlier ones set.
 */
#include "settings/SettingsFile.h"

#include "settings/AtomicFile.h"
#include "settings/MyCript.h"
#include "settings/MyUtils.h"
#include "settings/SettingsError.h"
#include "settings/SettingsTexts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace SettingsFile {
namespace {

using MyUtils::SeparatedLine;
using T = SettingsControls;
constexpr QChar kSep = QLatin1Char(SettingsTexts::kSeparator);

// A field quoted in a message is cut short, so a huge hand-edited value cannot swamp the
// error report.
QString quoted(const QString& text) {
    constexpr qsizetype kMax = 64;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("...");
}

const QString& lineAt(const QStringList& lines, int index) {
    // Only the upper bound is tested, as apply passes the constants 0 to 4; a file with too few
    // lines ends here.
    if (index >= lines.size())
        throw SettingsError(QString::fromLatin1(SettingsTexts::kListIndexError).arg(index));
    return lines[index];
}

// The separator also follows the last field, so the values a and b give "a^b^".
void appendField(QString& line, const QString& value) {
    line += value;
    line += kSep;
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// The digits are checked first because toInt alone would also accept surrounding spaces. "+12"
// gives 12; "", "-" and " 12" fail the check, and 2147483648 passes it but fails in toInt as too
// large for an int.
int toInteger(const QString& text) {
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    const bool decimal =
        text.size() > digitsFrom && std::all_of(text.begin() + digitsFrom, text.end(),
                                                [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    bool ok = false;
    const int value = decimal ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw SettingsError(QString::fromLatin1(SettingsTexts::kNotIntegerError).arg(quoted(text)));
    return value;
}

// Splits the bytes before decoding, which UTF-8 allows because no byte of a multi-byte character
// equals CR or LF. "a\r\n\nb" gives "a", "" and "b".
QStringList splitLines(const QByteArray& content) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromUtf8(content.constData() + start, i - start));
        if (c == '\r' && i + 1 < n && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(QString::fromUtf8(content.constData() + start, n - start));
    return lines;
}

QByteArray format(const SettingsControls& c) {
    QString out;
    QString line;
    for (int f = T::EipAdr; f <= T::SElen; ++f)
        appendField(line, c.text(T::TextField(f)));
    out += line + QStringLiteral("\r\n");

    line.clear();
    for (int f = T::ed_host; f <= T::spe_delay; ++f)
        appendField(line, c.text(T::TextField(f)));
    out += line + QStringLiteral("\r\n");

    line.clear();
    const int count = c.recipientCount();
    // The count comes first because apply needs it to know how many text and flag pairs follow.
    appendField(line, QString::number(count));
    for (int k = 0; k < count; ++k) {
        appendField(line, c.recipientText(k));
        appendField(line, flag(c.recipientChecked(k)));
    }
    out += line + QStringLiteral("\r\n");

    line.clear();
    for (int o = 0; o < T::OptionCount; ++o)
        appendField(line, flag(c.option(T::Option(o))));
    appendField(line, QString::number(c.soundIndex()));
    out += line + QStringLiteral("\r\n");

    // The password takes a line of its own with no separator, and apply takes that line whole.
    out += ScramblePassword(c.password()) + QStringLiteral("\r\n");
    return out.toUtf8();
}

void save(const QString& fileName, const SettingsControls& controls) {
    const QByteArray content = format(controls);
    // Owner-only: the file holds the (merely scrambled) password.
    if (!writeFileAtomically(fileName, content, 0600))
        throw SettingsError(QString::fromLatin1(SettingsTexts::kCannotCreateError).arg(fileName));
}

void apply(const QByteArray& content, SettingsControls& c) {
    const QStringList lines = splitLines(content);

    {
        const SeparatedLine line(lineAt(lines, 0), kSep);
        for (int f = T::EipAdr; f <= T::SElen; ++f)
            c.setText(T::TextField(f), line.field(f - T::EipAdr + 1));
    }
    {
        const SeparatedLine line(lineAt(lines, 1), kSep);
        for (int f = T::ed_host; f <= T::spe_delay; ++f)
            c.setText(T::TextField(f), line.field(f - T::ed_host + 1));
    }
    {
        const SeparatedLine line(lineAt(lines, 2), kSep);
        const int count = toInteger(line.field(1));
        if (count > kMaxRecipientEntries)
            throw SettingsError(
                QString::fromLatin1(SettingsTexts::kTooManyEntriesError).arg(count));
        // Field 1 is the count, so entry 0 is fields 2 and 3, and entry 1 is fields 4 and 5. A
        // count of zero or less adds nothing.
        for (qint64 k = 0; k < count; ++k)
            c.addRecipient(line.field(2 * k + 2), line.field(2 * k + 3) == QLatin1String("1"));
    }
    {
        const SeparatedLine line(lineAt(lines, 3), kSep);
        for (int o = 0; o < T::OptionCount; ++o)
            c.setOption(T::Option(o), line.field(o + 1) == QLatin1String("1"));
        // format writes the index right after the options, so field 4 is right only while
        // OptionCount is 3. A number outside -1..2 is moved to the nearer end, 7 to 2; text that
        // is no integer still throws.
        c.setSoundIndex(std::clamp(toInteger(line.field(4)), -1, 2));
    }
    c.setPassword(UnscramblePassword(lineAt(lines, 4)));
}

void load(const QString& fileName, SettingsControls& controls) {
    if (!QFileInfo::exists(fileName))
        return;
    // apply only appends recipients, so the old ones must go first. This comes after the existence
    // test, so a missing file leaves the list as it was.
    controls.clearRecipients();
    QFile file(fileName);
    // Only a regular file: a directory cannot be read, and a pipe or a device could block
    // the start or never end.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw SettingsError(QString::fromLatin1(SettingsTexts::kCannotOpenError).arg(fileName));
    const QByteArray content = file.readAll();
    // readAll returns what it got even when reading breaks off, so the error state has to be
    // asked. This throw lies outside the try, so a partly read file is not copied.
    if (file.error() != QFileDevice::NoError)
        throw SettingsError(QString::fromLatin1(SettingsTexts::kCannotOpenError).arg(fileName));
    try {
        apply(content, controls);
    } catch (const SettingsError&) {
        // Every shutdown saves the controls over this file; keep what the user wrote.
        writeFileAtomically(fileName + QLatin1String(kRejectedSuffix), content, 0600);
        throw;
    }
}

} // namespace SettingsFile
