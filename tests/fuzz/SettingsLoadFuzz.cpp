// Settings file content: parsing never crashes or hangs, and the one-pass field reader
// agrees with GetField.
#include "settings/MyUtils.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

// Runs one fuzz input through SettingsFile::apply, where a SettingsError is an accepted outcome,
// then checks on its first line that two readers of '^'-separated fields agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsRecord record;
    try {
        SettingsFile::apply(content, record);
    } catch (const SettingsError&) {
    }

    const QStringList lines = SettingsFile::splitLines(content);
    if (!lines.isEmpty() && lines[0].size() < 4096) {
        const QString& line = lines[0];
        const MyUtils::SeparatedLine split(line, u'^');
        // "a^b" has one separator and two fields, so the loop tries indices 0 to 3 and covers
        // out-of-range ones too.
        const qsizetype fields = line.count(u'^') + 2;
        for (qsizetype i = 0; i <= fields; ++i)
            if (MyUtils::GetField(line, int(i), 1, u'^') != split.field(i))
                std::abort();
    }
    return 0;
}
