#include "monitor/AddrToDotted.h"

QString AddrToDotted(std::uint32_t Addr) {
    QString text;
    for (int i = 0; i < 4; ++i) {
        text += QString::number((Addr >> (8 * i)) & 0xFFu);
        text += u'.';
    }
    text.chop(1);
    return text;
}
