// Every failure the mail client and each alert channel can give is a word of the one closed
// list that the metric counts and README explains.
#include "platform/FailureKinds.h"
#include "alert/GsmModem.h"
#include "alert/HttpChannel.h"
#include "alert/ModemChannel.h"
#include "smtp/SmtpTexts.h"

#include <QMetaEnum>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

template <typename Enum, typename Map> QStringList eachOf(Map map) {
    QStringList kinds;
    const QMetaEnum e = QMetaEnum::fromType<Enum>();
    for (int i = 0; i < e.keyCount(); ++i)
        kinds << map(Enum(e.value(i)));
    return kinds;
}

QStringList words(const auto& list) {
    QStringList kinds;
    for (const std::string_view k : list)
        kinds << QString::fromLatin1(k.data(), qsizetype(k.size()));
    return kinds;
}

} // namespace

TEST(FailureKinds, EveryKindAProducerGivesIsOnTheList) {
    QStringList modemKinds = eachOf<GsmModem::Failure>(&ModemChannel::failureKind);
    // Failure::None is a number sent: no kind.
    EXPECT_EQ(modemKinds.removeAll(QString()), 1);
    const struct {
        const char* producer;
        QStringList kinds;
    } producers[] = {
        {"mail client", words(SmtpTexts::kFailureKinds)},
        {"push channels", words(HttpChannel::kFailureKinds)},
        {"push channels' network errors",
         eachOf<QNetworkReply::NetworkError>(
             [](QNetworkReply::NetworkError e) { return HttpChannel::networkFailureKind(e); })},
        {"modem", modemKinds},
    };
    for (const auto& p : producers) {
        SCOPED_TRACE(p.producer);
        EXPECT_FALSE(p.kinds.isEmpty());
        for (const QString& kind : p.kinds) {
            EXPECT_TRUE(FailureKinds::isKnown(kind.toStdString())) << kind.toStdString();
            EXPECT_NE(kind, QLatin1String(FailureKinds::kUnknown));
        }
    }
}
