// The hosts watched beside the main one on the window: the "Targets" dialog (on the panel,
// behind its password like "Alerts...") and the tray's count of targets down.
#include "app/Form1.h"

#include "app/MonitorBinding.h"
#include "app/TargetsDialog.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorSession.h"
#include "monitor/TargetSet.h"
#include "platform/ErrorReport.h"
#include "settings/ConfFile.h"

#include <QPushButton>

void TForm1::bindTargets() {
    connectGuarded(btn_targets, &QPushButton::clicked, this,
                   [this] { btn_targetsClick(btn_targets); });
    TargetSet* targets = &Session->Targets();
    for (const auto signal : {&TargetSet::LinkWentDown, &TargetSet::LinkCameUp})
        connect(targets, signal, this, [this] { ShowTargetsDown(); });
    // The set starts and stops with the session: its hosts count from then on.
    connect(&Session->Monitor(), &LinkMonitor::SessionStarted, this, [this] { ShowTargetsDown(); });
    connect(&Session->Monitor(), &LinkMonitor::SessionStopped, this, [this] { ShowTargetsDown(); });
}

void TForm1::ShowTargetsDown() {
    const TargetSet& targets = Session->Targets();
    if (targets.running())
        Monitor->SetExtraTargets(targets.downCount(), int(targets.hosts().size()));
    else
        Monitor->SetExtraTargets(0, 0);
}

void TForm1::btn_targetsClick(QObject*) {
    TargetsDialog dialog(this, TargetSettings::read(Session->Conf(), nullptr));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TargetSettings settings = dialog.Settings();
    settings.write(Session->Conf());
    // Saved at once, into the file as it is on disk: keys this program does not know stay, and
    // the panel's other edits still wait for its "Save".
    const QString name = QString::fromLatin1(ConfFile::kFileName);
    ConfFile disk;
    if (disk.load(name).isEmpty()) {
        settings.write(disk);
        disk.save(name);
    } else {
        Session->Conf().save(name); // the unreadable file was kept as Netvigil.conf.bad
    }
    Session->ApplyTargetSettings(settings);
    ShowTargetsDown();
    ShowHosts();
}
