/*
 * Starts a FleetReader on its own thread and passes its pages to the server. The reader gets no
 * parent, since Qt cannot move an object that has one to another thread.
 */
#include "fleet/FleetService.h"

#include "fleet/FleetReader.h"
#include "metrics/MetricsServer.h"

FleetService::FleetService(const FleetSettings& settings, MetricsServer& server,
                           const FetchLimits& limits, QObject* parent)
    : QObject(parent), Reader(new FleetReader(settings, limits)) {
    Thread.setObjectName(QStringLiteral("fleet"));
    server.serveFleet();
    Reader->moveToThread(&Thread);
    connect(&Thread, &QThread::finished, Reader, &QObject::deleteLater);
    connect(Reader, &FleetReader::rendered, &server, &MetricsServer::setFleetPages,
            Qt::QueuedConnection);
    Thread.start();
    // Queued, so start() and its timer run in the reader's thread.
    QMetaObject::invokeMethod(Reader, &FleetReader::start, Qt::QueuedConnection);
}

FleetService::~FleetService() {
    Thread.quit();
    Thread.wait();
}
