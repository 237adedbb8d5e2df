// A judged host's usual behaviour read from a real history file on the reader's own thread.
#include "monitor/BaselineReader.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryTexts.h"
#include "monitor/DegradedJudge.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

constexpr qint64 kNow = 1'800'000'000'000;

TEST(BaselineReader, ReadsEachHostsLastDayFromItsSummaries) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(HistoryTexts::kFileName));
    {
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        // A day older, all lost (not read); then an hour at an echo every 2 s, one in 25 lost.
        // Written in time order, as the writer keeps them.
        QVector<EchoRecord> echoes;
        for (const bool old : {true, false})
            for (int i = 0; i < 1800; ++i) {
                EchoRecord e;
                e.TimeMs = kNow - 3600'000 + i * 2000 - (old ? 2 * BaselineReader::kSpanMs : 0);
                e.Target = QStringLiteral("10.0.0.7");
                e.IpStatus = old || i % 25 == 0 ? 11010 : EchoRecord::kSuccessStatus;
                e.RoundTripUs = e.Success() ? 20'000 + (i % 10) * 1000 : 0;
                echoes.append(e);
            }
        ASSERT_EQ(db.write(echoes, {}, {}), "");
    }
    BaselineReader reader;
    std::map<QString, MinuteSummary> got;
    QObject::connect(&reader, &BaselineReader::read,
                     [&](const QString& host, const MinuteSummary& day) { got[host] = day; });
    reader.ask(file, {QStringLiteral("10.0.0.7"), QStringLiteral("never.example")}, kNow);
    ASSERT_TRUE(testfs::waitFor([&] { return got.size() == 2; }));

    EXPECT_EQ(got[QStringLiteral("10.0.0.7")].Sent, 1800);
    const auto usual = DegradedBaseline::fromSummary(got[QStringLiteral("10.0.0.7")]);
    ASSERT_TRUE(usual);
    EXPECT_NEAR(usual->Loss, 0.04, 1e-9);
    ASSERT_TRUE(usual->MedianMs && usual->P95Ms);
    EXPECT_NEAR(*usual->MedianMs, 24.5, 1.0);
    EXPECT_NEAR(*usual->P95Ms, 29, 1.0);
    // A host the history never saw has no baseline: the caps alone judge it.
    EXPECT_EQ(got[QStringLiteral("never.example")].Sent, 0);
    EXPECT_FALSE(DegradedBaseline::fromSummary(got[QStringLiteral("never.example")]));
}

} // namespace
