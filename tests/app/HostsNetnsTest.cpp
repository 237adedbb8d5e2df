// The hosts view against real hosts: every host listed with its state as its echoes decide, the
// unreachable one first, and a double click opens its Statistics.
#include "app/Form1.h"
#include "app/HostsPane.h"
#include "fixtures/NetnsTopology.h"
#include "history/StatisticsWindow.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Outside the routed links: the guard route answers "no route" at once.
const QString Unrouted = QStringLiteral("10.201.9.9");

QStringList rows(const TForm1& form) {
    QStringList out;
    for (int i = 0; i < form.Hosts->List->topLevelItemCount(); ++i)
        out << form.Hosts->List->topLevelItem(i)->text(0) + " " +
                   form.Hosts->List->topLevelItem(i)->text(1);
    return out;
}

} // namespace

TEST(HostsNetns, ListsEveryHostWithItsStateTheDownOnesFirst) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error); // before the window opens its socket
    ASSERT_TRUE(net) << error.toStdString();
    const QString savedDir = QDir::currentPath();
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(savedDir); });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf = dir.filePath("Netvigil.conf");
    testfs::write(conf, "[monitor]\ntargets=127.0.0.2, " + Unrouted.toUtf8() +
                            ", 127.0.0.3\nwitness=127.0.0.4\n");
    QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner);

    MessageBoxRecorder boxes;
    TForm1 form;
    form.ExeDir = dir.path();
    form.FormCreate(&form);
    ASSERT_FALSE(form.StartFailed);
    form.show();
    form.EipAdr->setText("127.0.0.1");
    form.BstartStop->click();
    ASSERT_EQ(form.BstartStop->text(), "Stop") << boxes.texts().join("; ").toStdString();

    const QStringList expected{"Uplink UP", Unrouted + " DOWN", "127.0.0.1 UP", "127.0.0.2 UP",
                               "127.0.0.3 UP"};
    ASSERT_TRUE(testfs::waitFor([&] { return rows(form) == expected; }, 60000))
        << rows(form).join(", ").toStdString();
    EXPECT_FALSE(form.Hosts->List->topLevelItem(1)->text(2).isEmpty()); // since when

    // A double click (or Enter) on a host opens the Statistics on it, once the history has it.
    QTreeWidgetItem* host = form.Hosts->List->topLevelItem(3);
    ASSERT_TRUE(testfs::waitFor([&] {
        emit form.Hosts->List->itemActivated(host, 0);
        return form.Statistics && form.Statistics->isVisible() &&
               form.Statistics->target() == "127.0.0.2";
    }));

    // Stopped: every host still listed, none known.
    form.BstartStop->click();
    const QStringList hosts{"127.0.0.1", "127.0.0.2", Unrouted, "127.0.0.3"};
    ASSERT_TRUE(testfs::waitFor([&] {
        QStringList unknown;
        for (const QString& row : rows(form))
            if (!row.startsWith("Uplink "))
                unknown << row;
        return unknown == QStringList{hosts[0] + " unknown", hosts[1] + " unknown",
                                      hosts[2] + " unknown", hosts[3] + " unknown"};
    })) << rows(form).join(", ").toStdString();
}
