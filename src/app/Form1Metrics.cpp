// Prometheus metrics of the window's monitor, when Netvigil.conf names an address to serve
// them on ([metrics] listen=).
#include "app/Form1.h"

#include "BuildConfig.h"
#include "alert/SmsAlertPanel.h"
#include "app/MonitorBinding.h"
#include "metrics/LinkMetrics.h"
#include "metrics/MetricsServer.h"
#include "metrics/MetricsSettings.h"
#include "monitor/MonitorMetrics.h"
#include "platform/ErrorReport.h"
#include "settings/ConfFile.h"

#include <QCoreApplication>

void TForm1::StartMetrics() {
    QStringList problems;
    const MetricsSettings settings = MetricsSettings::read(Conf, &problems);
    for (const QString& p : problems)
        ReportLine(p);
    if (!settings.Listen)
        return;
    Metrics = std::make_unique<LinkMetrics>(QCoreApplication::applicationName(),
                                            QString::fromLatin1(BuildConfig::kVersion));
    LinkMetrics* m = Metrics.get();
    new MonitorMetrics(Monitor->Core(), *m);
    // Beside whoever else listens (the history).
    SmsAlerts->OnMessageResult =
        [m, before = SmsAlerts->OnMessageResult](const QString& number, bool sent,
                                                 const QString& reason, const QString& kind) {
            if (before)
                before(number, sent, reason, kind);
            m->alertMessage(sent, kind);
        };
    MetricsHttp = std::make_unique<MetricsServer>([m] { return m->exposition(); });
    QString error;
    if (!MetricsHttp->listen(*settings.Listen, &error)) {
        MetricsHttp.reset();
        ReportLine(error); // the log keeps the reason beside the message box
        ErrorReport::report(error);
    }
}
