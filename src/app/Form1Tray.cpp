// The tray icon's menu: what a user reaches for while the window is hidden.
#include "app/AppTexts.h"
#include "app/Form1.h"
#include "history/HistoryTexts.h"
#include "platform/ErrorReport.h"
#include "tray/TTrayIcon.h"

#include <QCheckBox>
#include <QMenu>

void TForm1::createTrayMenu() {
    TrayMenu = new QMenu(this);
    TrayShowHide = TrayMenu->addAction(QString::fromLatin1(AppText::kTrayMenuHide));
    QAction* statistics =
        TrayMenu->addAction(QString::fromLatin1(HistoryTexts::kTrayMenuStatistics));
    TrayMute = TrayMenu->addAction(QString::fromLatin1(AppText::kTrayMenuMute));
    TrayMute->setCheckable(true);
    TrayMenu->addSeparator();
    TrayExit = TrayMenu->addAction(QString::fromLatin1(AppText::kTrayMenuExit));

    // Named for what it will do when the menu opens.
    connect(TrayMenu, &QMenu::aboutToShow, this, [this] {
        const bool shown = isVisible() && !isMinimized();
        TrayShowHide->setText(
            QString::fromLatin1(shown ? AppText::kTrayMenuHide : AppText::kTrayMenuShow));
        TrayMute->setChecked(chbox_mute->isChecked());
    });
    connect(TrayShowHide, &QAction::triggered, this,
            [this] { ErrorReport::run([this] { TrayShowHideClick(); }); });
    connect(statistics, &QAction::triggered, this,
            [this] { ErrorReport::run([this] { ShowStatistics(); }); });
    // One state: the window's box is the mute the monitor reads.
    connect(TrayMute, &QAction::triggered, chbox_mute, &QCheckBox::setChecked);
    connect(chbox_mute, &QCheckBox::toggled, TrayMute, &QAction::setChecked);
    // Through the window's own close, so the password is asked as for its close button.
    connect(TrayExit, &QAction::triggered, this, [this] { close(); });
    TrayIcon1->SetPopupMenu(TrayMenu);
    // A single left click shows or hides the window, as desktops do.
    connect(TrayIcon1, &TTrayIcon::OnClick, this,
            [this] { ErrorReport::run([this] { TrayShowHideClick(); }); });
}

void TForm1::TrayShowHideClick() {
    if (isVisible() && !isMinimized())
        hide(); // off the taskbar; the tray icon stays to bring it back
    else
        TTrayIcon::RestoreApplication(this);
}
