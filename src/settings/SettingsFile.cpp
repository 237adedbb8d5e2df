/*
 * Turns the window's controls into five lines of text and back. Writing and reading walk the same
 * enum ranges in the same order, so the two sides must change together. Loading parses the content
 * twice through the same steps: first into a sink that keeps nothing, to find a fault, and then
 * into the real controls, so a damaged file leaves them as they were. Parse faults travel as
 * exception types, which faultOf turns into a text naming the line.
 */
#include "settings/SettingsFile.h"

#include "platform/NoFollow.h"
#include "platform/PeerText.h"
#include "settings/AtomicFile.h"
#include "settings/MyCript.h"
#include "settings/MyUtils.h"
#include "settings/SettingsError.h"
#include "settings/SettingsTexts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile {
namespace {

using MyUtils::SeparatedLine;
using T = SettingsControls;
constexpr QChar kSep = QLatin1Char(SettingsTexts::kSeparator);

// A field quoted in a message is cut short, so a huge hand-edited value cannot swamp the
// error report.
// Shown on one line: the file is anyone's text.
QString quoted(const QString& text) {
    constexpr qsizetype kMax = 64;
    return PeerText::oneLine(text, kMax);
}

// The faults of a file's content, each still the designed error, told apart to name them.
struct MissingLine : SettingsError {
    using SettingsError::SettingsError;
};
struct NotANumber : SettingsError {
    using SettingsError::SettingsError;
};
struct TooManyEntries : SettingsError {
    using SettingsError::SettingsError;
};

// Only the upper bound is tested, since the callers pass fixed indexes from 0. The result refers
// into lines, so the list must outlive it.
const QString& lineAt(const QStringList& lines, int index) {
    if (index >= lines.size())
        throw MissingLine(QString::fromLatin1(SettingsTexts::kListIndexError).arg(index));
    return lines[index];
}

// Takes every value and keeps none: to find a fault before any control changes.
class Discard : public SettingsControls {
public:
    // The parsing steps call setters alone, so what the getters return here has no effect on the
    // check.
    QString text(TextField) const override { return {}; }
    void setText(TextField, const QString&) override {}
    int recipientCount() const override { return 0; }
    QString recipientText(int) const override { return {}; }
    bool recipientChecked(int) const override { return false; }
    void clearRecipients() override {}
    void addRecipient(const QString&, bool) override {}
    bool option(Option) const override { return false; }
    void setOption(Option, bool) override {}
    int soundIndex() const override { return -1; }
    void setSoundIndex(int) override {}
    QString password() const override { return {}; }
    void setPassword(const QString&) override {}
};

// The separator also follows the last field, because the reading side takes each field as ended by
// one.
void appendField(QString& line, const QString& value) {
    line += value;
    line += kSep;
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

int toInteger(const QString& text) {
    // A lone sign has no digits after it and is refused. The digit test comes first because toInt
    // would also accept surrounding spaces; toInt then catches overflow, so 2147483648 is refused
    // too.
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    const bool decimal =
        text.size() > digitsFrom && std::all_of(text.begin() + digitsFrom, text.end(),
                                                [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    bool ok = false;
    const int value = decimal ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw NotANumber(QString::fromLatin1(SettingsTexts::kNotIntegerError).arg(quoted(text)));
    return value;
}

QStringList splitLines(const QByteArray& content) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    // Splitting the raw bytes before decoding is sound because CR and LF never occur inside a
    // multi-byte UTF-8 character. "a\r\n\nb" gives "a", an empty line and "b".
    for (qsizetype i = 0; i < n; ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromUtf8(content.constData() + start, i - start));
        if (c == '\r' && i + 1 < n && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a terminator still counts; after a terminator start equals n and nothing
    // is added.
    if (start < n)
        lines.append(QString::fromUtf8(content.constData() + start, n - start));
    return lines;
}

QByteArray format(const SettingsControls& c) {
    QString out;
    QString line;
    // The enum order is the file order: moving an enumerator of TextField changes the meaning of
    // files already saved.
    for (int f = T::EipAdr; f <= T::SElen; ++f)
        appendField(line, c.text(T::TextField(f)));
    out += line + QStringLiteral("\r\n");

    line.clear();
    for (int f = T::ed_host; f <= T::spe_delay; ++f)
        appendField(line, c.text(T::TextField(f)));
    out += line + QStringLiteral("\r\n");

    line.clear();
    const int count = c.recipientCount();
    // The count goes first so the reader knows how many pairs follow: "123" checked and "456"
    // unchecked give 2^123^1^456^0^.
    appendField(line, QString::number(count));
    for (int k = 0; k < count; ++k) {
        appendField(line, c.recipientText(k));
        appendField(line, flag(c.recipientChecked(k)));
    }
    out += line + QStringLiteral("\r\n");

    line.clear();
    for (int o = 0; o < T::OptionCount; ++o)
        appendField(line, flag(c.option(T::Option(o))));
    // The sound index is the fourth field, after the three check boxes, and may be -1 for none.
    appendField(line, QString::number(c.soundIndex()));
    out += line + QStringLiteral("\r\n");

    out += ScramblePassword(c.password()) + QStringLiteral("\r\n");
    return out.toUtf8();
}

void save(const QString& fileName, const SettingsControls& controls) {
    if (NoFollow::isLink(fileName))
        throw SettingsError(NoFollow::refusal(fileName));
    const QByteArray content = format(controls);
    // Owner-only: the file holds the (merely scrambled) password.
    if (!writeFileAtomically(fileName, content, 0600))
        throw SettingsError(QString::fromLatin1(SettingsTexts::kCannotCreateError).arg(fileName));
}

namespace {

// The steps, each noting in *at the file line (from 1) it reads.
void applyLines(const QStringList& lines, SettingsControls& c, int* at) {
    // The line number is noted before lineAt can throw, so a missing line is named as well as a
    // malformed one.
    const auto lineAtNoted = [&](int index) -> const QString& {
        *at = index + 1;
        return lineAt(lines, index);
    };
    {
        const SeparatedLine line(lineAtNoted(0), kSep);
        for (int f = T::EipAdr; f <= T::SElen; ++f)
            c.setText(T::TextField(f), line.field(f - T::EipAdr + 1));
    }
    {
        const SeparatedLine line(lineAtNoted(1), kSep);
        for (int f = T::ed_host; f <= T::spe_delay; ++f)
            c.setText(T::TextField(f), line.field(f - T::ed_host + 1));
    }
    {
        const SeparatedLine line(lineAtNoted(2), kSep);
        // The count is checked before the first recipient is added. A negative count passes and
        // adds none.
        const int count = toInteger(line.field(1));
        if (count > kMaxRecipientEntries)
            throw TooManyEntries(
                QString::fromLatin1(SettingsTexts::kTooManyEntriesError).arg(count));
        // Recipient k sits in fields 2k+2 and 2k+3: the first in 2 and 3, the second in 4 and 5.
        // Any flag other than "1" means unchecked.
        for (qint64 k = 0; k < count; ++k)
            c.addRecipient(line.field(2 * k + 2), line.field(2 * k + 3) == QLatin1String("1"));
    }
    {
        const SeparatedLine line(lineAtNoted(3), kSep);
        for (int o = 0; o < T::OptionCount; ++o)
            c.setOption(T::Option(o), line.field(o + 1) == QLatin1String("1"));
        // A whole number out of range is pulled in, 7 to 2 and -5 to -1; text that is no number
        // still throws.
        c.setSoundIndex(std::clamp(toInteger(line.field(4)), -1, 2));
    }
    // Unscrambling tolerates odd text, so a missing fifth line is the fault this step reports.
    c.setPassword(UnscramblePassword(lineAtNoted(4)));
}

} // namespace

void apply(const QByteArray& content, SettingsControls& c) {
    int line = 0;
    applyLines(splitLines(content), c, &line);
}

QString faultOf(const QByteArray& content) {
    // Runs the same steps as apply, so a content that passes here also parses there.
    Discard discard;
    int line = 0;
    try {
        applyLines(splitLines(content), discard, &line);
    } catch (const MissingLine&) {
        return QString::fromLatin1(SettingsTexts::kLineMissing).arg(line);
    } catch (const NotANumber&) {
        return QString::fromLatin1(SettingsTexts::kLineNotNumber).arg(line);
    } catch (const TooManyEntries&) {
        return QString::fromLatin1(SettingsTexts::kLineTooManyEntries)
            .arg(line)
            .arg(kMaxRecipientEntries);
    }
    return {};
}

void load(const QString& fileName, SettingsControls& controls) {
    // Built before the open, so that nothing can overwrite errno between the failed call and the
    // tests on it.
    const QString cannotOpen = QString::fromLatin1(SettingsTexts::kCannotOpenError).arg(fileName);
    // Never through a link: its target is not ours to read or to keep a copy of.
    const int fd = NoFollow::open(fileName, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // No file yet is the normal first start: the controls keep their values.
        if (errno == ENOENT)
            return;
        throw SettingsError(errno == ELOOP ? NoFollow::refusal(fileName) : cannotOpen);
    }
    QFile file;
    // Only a regular file: a directory cannot be read, and a pipe or a device could block
    // the start or never end.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw SettingsError(cannotOpen);
    }
    // A failed read can still return part of the file. The error test below keeps such a part from
    // being applied or reported as damage.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SettingsError(cannotOpen);
    if (content.isEmpty())
        return; // as if there were none: nothing was ever saved in it
    if (const QString fault = faultOf(content); !fault.isEmpty()) {
        // Every shutdown saves the controls over this file; keep what the user wrote.
        const QString name = QFileInfo(fileName).fileName();
        const QString kept = fileName + QLatin1String(kRejectedSuffix);
        QString why;
        // Both outcomes throw the same type, and the text says whether a copy exists. Passing the
        // values to one arg call keeps a "%2" inside a file name from being replaced.
        if (writeFileAtomically(kept, content, 0600, &why))
            throw SettingsFileDamaged(QString::fromLatin1(SettingsTexts::kIniDamaged)
                                          .arg(name, fault, QFileInfo(kept).fileName()));
        throw SettingsFileDamaged(
            QString::fromLatin1(SettingsTexts::kIniDamagedNotKept).arg(name, fault, why));
    }
    // Applying appends recipients, so the old ones go first, and only once the content is known to
    // parse.
    controls.clearRecipients();
    apply(content, controls);
}

} // namespace SettingsFile
