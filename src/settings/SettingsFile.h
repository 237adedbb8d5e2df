#pragma once

#include "settings/SettingsControls.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The five-line '^'-separated settings file. Every failure is a SettingsError with its text.
namespace SettingsFile {

// Recipient counts above this are refused: a hand-edited count must not fill memory.
inline constexpr int kMaxRecipientEntries = 10000;

// The file's content for the controls: five lines, each ended by CR LF.
QByteArray format(const SettingsControls& controls);

// Writes the controls to fileName, replacing it atomically, readable by its owner only.
void save(const QString& fileName, const SettingsControls& controls);

// Where a file that failed to load is kept (next to it, owner-only), since the next save
// replaces it.
inline constexpr char kRejectedSuffix[] = ".bad";

// Reads fileName into the controls. A missing or empty file changes nothing; a link or a file
// that cannot be read throws SettingsError. One that was read but not understood changes
// nothing, is copied to fileName + kRejectedSuffix and throws SettingsFileDamaged naming the
// file, the line and the copy.
void load(const QString& fileName, SettingsControls& controls);

// What is wrong with a file's content ("line 3 is not a number"), empty when nothing is.
QString faultOf(const QByteArray& content);

// The steps after reading the file (the recipient list is cleared by the caller first).
void apply(const QByteArray& content, SettingsControls& controls);

// Lines end at CR LF, a lone CR or a lone LF; a final terminator adds no empty line.
QStringList splitLines(const QByteArray& content);

// Decimal with an optional sign, 32-bit; otherwise the "not a valid integer value" error.
int toInteger(const QString& text);

} // namespace SettingsFile
