// The push channels from "alert due" to the last post: ntfy, a JSON webhook and Telegram, each
// a loopback HTTPS server (http_recorder.py with a test authority's certificate), all three
// fired by one alert. Wall time from AlertPolicy::alertDue to the third result, ten rounds:
//   BM_PushAlertToThreeChannels   one alert, three posts (three TLS handshakes: one client each)
// A regression: above twice today's (bench/README.md).
#include "alert/AlertPolicy.h"
#include "alert/NtfyChannel.h"
#include "alert/TelegramChannel.h"
#include "alert/WebhookChannel.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

void BM_PushAlertToThreeChannels(benchmark::State& state) {
    TestCertificates certs;
    if (!certs.make())
        qFatal("%s", qPrintable(certs.error()));
    const QStringList tls = certs.serverArgs(TestCertificates::Good);
    HttpRecorder ntfy(tls), hook(tls), telegram(tls + QStringList{"--body", R"({"ok":true})"});
    for (HttpRecorder* s : {&ntfy, &hook, &telegram})
        if (!s->start())
            qFatal("%s", qPrintable(s->error()));
    const auto url = [](const HttpRecorder& s, const char* path) {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(s.port()).arg(path));
    };
    AlertPolicy policy;
    QList<HttpChannel*> channels{
        new NtfyChannel(url(ntfy, "/alerts"), {}, {}),
        new WebhookChannel(url(hook, "/hook"), PushSettings::WebhookFormat::Json),
        new TelegramChannel(url(telegram, ""), "1:bench", "42")};
    for (HttpChannel* c : channels) {
        c->setTls({certs.caFile()});
        policy.addChannel(c);
    }
    int results = 0;
    QEventLoop loop;
    QObject::connect(&policy, &AlertPolicy::outcome, [&](const AlertOutcome& o) {
        if (!o.sent)
            qFatal("%s: %s", qPrintable(o.channel), qPrintable(o.reason));
        if (++results == 3)
            loop.quit();
    });
    for (auto _ : state) {
        results = 0;
        policy.linkWentDown(QStringLiteral("10.0.0.1"), QDateTime::currentDateTime());
        QElapsedTimer t;
        t.start();
        policy.alertDue(QStringLiteral("bench"));
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        policy.linkCameUp(QStringLiteral("10.0.0.1"), {}); // sends "up"; waited for below
        results = 0;
        loop.exec();
    }
}
BENCHMARK(BM_PushAlertToThreeChannels)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN()
