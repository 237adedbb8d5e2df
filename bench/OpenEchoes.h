#pragma once

#include "icmp/HostEchoes.h"

#include <cstdio>
#include <memory>

namespace nvbench {

// The echo engine the program would use, or null once stderr says why.
inline std::unique_ptr<HostEchoes> openEchoes() {
    QString error, remedy;
    auto echoes = HostEchoes::open(&error, &remedy);
    if (!echoes)
        std::fprintf(stderr, "no echoes: %s\n", qPrintable(error));
    return echoes;
}

} // namespace nvbench
