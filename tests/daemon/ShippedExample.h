#pragma once

// The shipped Prometheus and Alertmanager examples (data/prometheus), as a test runs them: with
// their addresses and intervals changed.

#include "support/TestFiles.h"

#include <QList>
#include <QString>
#include <tuple>

namespace nvtest {

// A shipped file with each (from, to) replaced; empty when a from is not in it exactly as
// often as expected (the shipped file changed under the test).
inline QByteArray adaptedExample(const QString& file,
                                 const QList<std::tuple<QString, QString, int>>& edits) {
    QString text =
        QString::fromUtf8(testfs::read(QStringLiteral(NV_SOURCE_DIR "/data/prometheus/") + file));
    for (const auto& [from, to, times] : edits) {
        if (text.count(from) != times)
            return {};
        text.replace(from, to);
    }
    return text.toUtf8();
}

} // namespace nvtest
