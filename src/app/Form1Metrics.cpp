// Prometheus metrics of the window's monitor, when Netvigil.conf names an address to serve
// them on ([metrics] listen=).
#include "app/Form1.h"

#include "BuildConfig.h"
#include "metrics/LinkMetrics.h"
#include "metrics/MetricsServer.h"
#include "metrics/MetricsSettings.h"
#include "app/MonitorBinding.h"
#include "monitor/MonitorMetrics.h"
#include "platform/ErrorReport.h"
#include "settings/ConfFile.h"
#include "smtp/SmsAlertPanel.h"

#include <QCoreApplication>

void TForm1::StartMetrics() {
    ConfFile conf;
    const QString confProblem = conf.load(QString::fromLatin1(ConfFile::kFileName));
    if (!confProblem.isEmpty())
        ErrorReport::report(confProblem);
    QStringList problems;
    const MetricsSettings settings = MetricsSettings::read(conf, &problems);
    for (const QString& p : problems)
        ErrorReport::report(p);
    if (!settings.Listen)
        return;
    Metrics = std::make_unique<LinkMetrics>(QCoreApplication::applicationName(),
                                            QString::fromLatin1(BuildConfig::kVersion));
    LinkMetrics* m = Metrics.get();
    new MonitorMetrics(Monitor->Core(), *m);
    SmsAlerts->OnMessageResult = [m](const QString&, bool sent) { m->alertMessage(sent); };
    MetricsHttp = std::make_unique<MetricsServer>([m] { return m->exposition(); });
    QString error;
    if (!MetricsHttp->listen(*settings.Listen, &error)) {
        MetricsHttp.reset();
        ErrorReport::report(error);
    }
}
