// Prometheus metrics of the window's monitor, when Netvigil.conf names an address to serve
// them on ([metrics] listen=).
#include "app/Form1.h"

#include "metrics/MetricsSettings.h"
#include "monitor/MonitorSession.h"

#include <QCoreApplication>

void TForm1::StartMetrics() {
    QStringList problems;
    const MetricsSettings settings = MetricsSettings::read(Session->Conf(), &problems);
    for (const QString& p : problems)
        ReportLine(p);
    if (!settings.Listen)
        return;
    QString error;
    // A port in use costs the metrics, not the window: its line (list and log) says so and that
    // it is tried again, without a box that each retry would stack on the last.
    if (!Session->StartMetrics(*settings.Listen, QCoreApplication::applicationName(),
                               settings.RetrySeconds, &error))
        ReportLine(error);
}
