// Records refusals into one Netvigil.pin-refused as another program would, for the test of
// two programs recording at once: pin_refusals_writer FILE LABEL COUNT records the ICCIDs
// LABEL0 .. LABEL<COUNT-1>, says "ready" and waits for a line on standard input first, so
// every writer starts together.
#include "alert/PinRefusals.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr int kTries = 10;
constexpr char kBusy[] = " is locked by another program";
} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE LABEL COUNT\n", argv[0]);
        return 2;
    }
    const PinRefusals file(QString::fromLocal8Bit(argv[1]));
    const QString label = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    std::puts("ready");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 2;
    for (int i = 0; i < count; ++i) {
        // A lock held past its bound by the others (a slow disk) is tried again, as the next
        // refusal would be; anything else fails.
        QString failed;
        for (int tries = 0; tries < kTries; ++tries) {
            failed = file.record(label + QString::number(i), QStringLiteral("1234"));
            if (!failed.endsWith(QLatin1String(kBusy)))
                break;
        }
        if (!failed.isEmpty()) {
            std::fprintf(stderr, "%s\n", failed.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
