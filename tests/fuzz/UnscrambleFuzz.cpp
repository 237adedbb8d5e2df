// Stored password text: any text decodes without a crash; any password survives the round trip.
#include "settings/MyCript.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    (void)UnscramblePassword(QString::fromUtf8(chars, qsizetype(size)));
    (void)UnscramblePassword(QString::fromLatin1(chars, qsizetype(size)));

    const QString password = QString::fromLatin1(chars, qsizetype(size));
    if (UnscramblePassword(ScramblePassword(password)) != password)
        std::abort();
    return 0;
}
