#pragma once

#include <QMap>
#include <QString>

// Settings added beside the five-line Netvigil.ini: Netvigil.conf in the INI format that
// QSettings reads and writes. Each subsystem reads and writes its own section through its own
// typed struct; this class only keeps the text values, so keys it does not know survive a save.
class ConfFile {
public:
    static constexpr char kFileName[] = "Netvigil.conf";
    static constexpr char kRejectedSuffix[] = ".bad";
    // A hand-edited file this large is not a settings file.
    static constexpr qint64 kMaxSize = 1 << 20;
    // A value quoted in a complaint is cut to this many characters, on one line.
    static constexpr qsizetype kShownValueChars = 64;

    // Reads fileName, never through a symbolic link (refused with a line, nothing kept).
    // A missing file leaves every value unset and returns an empty text.
    // A file that cannot be read or parsed leaves every value unset, is copied to
    // fileName + kRejectedSuffix (the next save replaces it) and the returned text says why.
    QString load(const QString& fileName);

    // Writes every value, replacing fileName atomically, readable by its owner only.
    // Throws SettingsError with the reason.
    void save(const QString& fileName) const;

    // The file holds the (merely scrambled) SMTP password: one that others can read is made
    // owner-only. Returns the line that says so (or why it could not be), else an empty text.
    static QString makeOwnerOnly(const QString& fileName);

    // Keys are "section/key". An unset key gives fallback.
    QString value(const QString& key, const QString& fallback = {}) const;
    bool contains(const QString& key) const { return Values.contains(key); }
    void setValue(const QString& key, const QString& value) { Values.insert(key, value); }
    void remove(const QString& key) { Values.remove(key); }
    const QMap<QString, QString>& values() const { return Values; }

    // Typed readers for the sections: a value that does not parse gives the fallback and
    // appends a line naming the key to problems.
    int intValue(const QString& key, int fallback, int min, int max, QStringList* problems) const;
    bool boolValue(const QString& key, bool fallback, QStringList* problems) const;
    // The one wording of a value that does not parse, appended to problems when they are kept.
    static void complain(QStringList* problems, const QString& key, const QString& value,
                         const QString& expected);

private:
    QMap<QString, QString> Values;
};
