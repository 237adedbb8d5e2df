// Prometheus metrics of the window's monitor, when Netvigil.conf names an address to serve
// them on ([metrics] listen=).
#include "app/Form1.h"

#include "metrics/MetricsSettings.h"
#include "monitor/MonitorSession.h"
#include "platform/ErrorReport.h"

#include <QCoreApplication>

void TForm1::StartMetrics() {
    QStringList problems;
    const MetricsSettings settings = MetricsSettings::read(Session->Conf(), &problems);
    for (const QString& p : problems)
        ReportLine(p);
    if (!settings.Listen)
        return;
    QString error;
    if (!Session->StartMetrics(*settings.Listen, QCoreApplication::applicationName(),
                               settings.RetrySeconds, &error)) {
        ReportLine(error); // the log keeps the reason beside the message box
        ErrorReport::report(error);
    }
}
