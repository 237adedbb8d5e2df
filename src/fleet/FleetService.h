#pragma once

#include "fleet/FleetSettings.h"
#include "fleet/SiteFetch.h"

#include <QObject>
#include <QThread>

class FleetReader;
class MetricsServer;

// The fleet page beside the status page: a FleetReader on a thread of its own reads the sites
// and renders, and each rendered page is handed to the server by a queued signal, so reading
// and rendering never run on the loop that sends the echoes.
class FleetService : public QObject {
    Q_OBJECT
public:
    FleetService(const FleetSettings& settings, MetricsServer& server,
                 const FetchLimits& limits = {}, QObject* parent = nullptr);
    ~FleetService() override; // stops the reader's thread, its reads dropped

    FleetReader* reader() const { return Reader; }

private:
    QThread Thread;
    FleetReader* Reader;
};
