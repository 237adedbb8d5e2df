/*
 * Keeps an icon in the notification area in step with the main window and composes its tooltip.
 * The hint and icon setters bring FNotifyData up to date and pass it to the shell; TipText
 * rebuilds the whole tooltip from the stored parts. Window state changes come in through
 * eventFilter, which turns them into AppMinimize and AppRestore, and mouse messages through
 * TrayWndProc. FActive, FAppMinimized and FSeparateIcon decide whether an icon is wanted, while
 * FIconShown records whether the shell took it.
 */
#include "tray/TTrayIcon.h"

#include "platform/ErrorReport.h"
#include "tray/EOutOfResources.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayTexts.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <algorithm>

TTrayIcon::TTrayIcon(QWidget* owner, std::unique_ptr<TrayShell> shell)
    : QObject(owner), Owner(owner),
      Shell(shell ? std::move(shell) : std::make_unique<QtTrayShell>()) {
    FIcon = QApplication::windowIcon();
    FTrayAvailable = Shell->Available();
    FIconShown = false;
    FNotifyData.Icon = FIcon;
    const QString tip = FHint.isEmpty() ? QCoreApplication::applicationName() : FHint;
    if (!tip.isEmpty()) {
        FNotifyData.HasTip = true;
        FNotifyData.Tip = tip.left(TrayNotifyData::MaxTip);
    }
    // Called from Qt's signal: nothing may unwind through it.
    Shell->MouseMessage = [this](int message) { ErrorReport::run([&] { TrayWndProc(message); }); };
    if (Owner) {
        Owner->installEventFilter(this);
        FAppMinimized = Owner->isMinimized();
    }
}

TTrayIcon::~TTrayIcon() {
    if (FActive)
        RemoveTrayIcon();
    Shell->MouseMessage = nullptr;
}

void TTrayIcon::SetActive(bool value) {
    FActive = value;
    // An icon is wanted while the window is minimized or a separate icon is set. FActive is stored
    // first because AddTrayIcon tests it.
    if (FActive && (FAppMinimized || FSeparateIcon))
        AddTrayIcon();
    else
        RemoveTrayIcon();
}

void TTrayIcon::SetSeparateIcon(bool value) {
    FSeparateIcon = value;
    // Turned off while minimized, the icon stays: the window may be hidden, and the icon is the
    // way back to it.
    if (FSeparateIcon && FActive)
        AddTrayIcon();
    else if (!FSeparateIcon && FActive && !FAppMinimized)
        RemoveTrayIcon();
}

void TTrayIcon::SetHint(const QString& value) {
    // Read before the clear, so that the same text still refreshes the tooltip when a note has to
    // go.
    const bool hadNote = !FHintNote.isEmpty();
    FHintNote.clear();
    if (value == FHint && !hadNote)
        return;
    FHint = value;
    FNotifyData.HasTip = !value.isEmpty();
    FNotifyData.Tip = TipText();
    UpdateTrayIcon();
}

void TTrayIcon::SetHintNote(const QString& note) {
    if (note == FHintNote)
        return;
    FHintNote = note;
    UpdateTip();
}

void TTrayIcon::SetHintFigures(const QStringList& parts) {
    if (parts == FHintFigures)
        return;
    FHintFigures = parts;
    UpdateTip();
}

void TTrayIcon::SetHintTargets(int down, int total) {
    if (down == FTargetsDown && total == FTargetsTotal)
        return;
    FTargetsDown = down;
    FTargetsTotal = total;
    UpdateTip();
}

void TTrayIcon::SetHintUplinkDown(bool down) {
    if (down == FUplinkDown)
        return;
    FUplinkDown = down;
    UpdateTip();
}

void TTrayIcon::UpdateTip() {
    // Without a hint the tooltip keeps what it has, such as the application name from the
    // constructor; the stored parts come in with the next hint.
    if (FHint.isEmpty())
        return;
    const QString tip = TipText();
    if (tip == FNotifyData.Tip)
        return;
    FNotifyData.Tip = tip;
    UpdateTrayIcon();
}

QString TTrayIcon::TipText() const {
    // The uplink's cut and a failed alert go in first: the hint gives way to them, cut with an
    // ellipsis, as far as they need. What follows goes in whole or not at all.
    QStringList lead;
    if (FUplinkDown)
        lead << QString::fromLatin1(TrayTexts::UplinkDown);
    if (!FHintNote.isEmpty())
        lead << FHintNote;
    qsizetype leadSize = 0;
    for (const QString& part : lead)
        leadSize += part.size();
    QString tip = FHint.left(TrayNotifyData::MaxTip);
    if (lead.isEmpty() && FHint.size() > TrayNotifyData::MaxTip)
        return tip;
    // With MaxTip 63, a 60-character hint and the 12 characters of UplinkDown make 72, so the hint
    // keeps 63 - 12 - 3 = 48, and 48 + 3 + 12 fills the 63. The lower bound of 0 matters:
    // QString::left takes a negative length as the whole string.
    if (!lead.isEmpty() && FHint.size() + leadSize > TrayNotifyData::MaxTip) {
        const QString ellipsis = QString::fromLatin1(TrayTexts::Ellipsis);
        tip = FHint.left(
                  std::max<qsizetype>(0, TrayNotifyData::MaxTip - leadSize - ellipsis.size())) +
              ellipsis;
    }
    tip += lead.join(QString());
    if (FTargetsTotal > 1) {
        const QString total = QString::number(FTargetsTotal);
        // Longest first: one of three targets down gives 20 characters or, short, 9. After 45
        // characters the first would make 65, so the short one is taken.
        const QStringList wordings =
            FTargetsDown > 0
                ? QStringList{QString::fromLatin1(TrayTexts::TargetsDown)
                                  .arg(QString::number(FTargetsDown), total),
                              QString::fromLatin1(TrayTexts::TargetsDownShort)
                                  .arg(QString::number(FTargetsDown), total)}
                : QStringList{QString::fromLatin1(TrayTexts::TargetsUp).arg(total),
                              QString::fromLatin1(TrayTexts::TargetsUpShort).arg(total)};
        for (const QString& w : wordings)
            if (tip.size() + w.size() <= TrayNotifyData::MaxTip) {
                tip += w;
                break;
            }
    }
    for (const QString& part : FHintFigures) {
        // Stops at the first figure that doesn't fit, so a shorter one behind it can't take its
        // place.
        if (tip.size() + part.size() > TrayNotifyData::MaxTip)
            break;
        tip += part;
    }
    return tip.left(TrayNotifyData::MaxTip);
}

void TTrayIcon::SetIcon(const QIcon& value) {
    if (value.cacheKey() == FIcon.cacheKey())
        return; // our own icon object
    FIcon = value;
    FNotifyData.Icon = FIcon;
    UpdateTrayIcon();
}

void TTrayIcon::AddTrayIcon() {
    if (!FActive || !FTrayAvailable || FIconShown)
        return;
    if (!Shell->Add(FNotifyData))
        throw EOutOfResources(TrayTexts::CannotCreateIcon);
    // Set after the add went through: a refusal throws with the flag still false, so a later call
    // tries again.
    FIconShown = true;
}

// Doesn't ask FIconShown, so a TrayShell has to accept a delete for an icon it doesn't hold.
void TTrayIcon::RemoveTrayIcon() {
    if (FTrayAvailable)
        Shell->Delete(FNotifyData);
    FIconShown = false;
}

void TTrayIcon::UpdateTrayIcon() {
    if (FActive && FTrayAvailable)
        Shell->Modify(FNotifyData);
}

void TTrayIcon::TrayWndProc(int mouseMessage) {
    switch (mouseMessage) {
    case TrayShell::LButtonUp:
        Click();
        break;
    case TrayShell::LButtonDblClk:
        DblClick();
        break;
    case TrayShell::RButtonUp:
        HandleRightClick();
        break;
    default:
        break;
    }
}

void TTrayIcon::HandleRightClick() {
    // Taken before the menu opens: exec returns once the menu has closed, and the mouse may have
    // moved by then.
    const QPoint pos = QCursor::pos();
    if (FPopupMenu && (!Owner || !Owner->isVisible() || FSeparateIcon))
        FPopupMenu->exec(pos);
    RightClick(pos);
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Owner && event->type() == QEvent::WindowStateChange) {
        // Compared with the recorded state, so that other changes, such as maximizing, pass by.
        // ErrorReport::run is there for the exception AddTrayIcon can throw.
        const bool minimized = Owner->isMinimized();
        if (minimized && !FAppMinimized)
            ErrorReport::run([this] { AppMinimize(); });
        else if (!minimized && FAppMinimized)
            ErrorReport::run([this] { AppRestore(); });
    }
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::AppMinimize() {
    // Minimized state first: a refused add below must not leave it unrecorded.
    FAppMinimized = true;
    if (FActive) {
        if (!FIconShown)
            AddTrayIcon();
        // Hidden, the window leaves the taskbar. Only with our icon there to bring it back:
        // without a notification area it stays minimized on the taskbar. Later, so the window
        // system finishes the minimize first.
        if (FIconShown)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // By the time the queued call runs, the window may be restored or the icon
                    // gone; hiding it then would leave no way back.
                    if (Owner && FAppMinimized && FActive && FIconShown)
                        Owner->hide();
                },
                Qt::QueuedConnection);
    }
    Minimize(qApp);
}

void TTrayIcon::AppRestore() {
    if (FActive) {
        if (Owner && !Owner->isVisible())
            Owner->show();
        if (!FSeparateIcon)
            RemoveTrayIcon();
    }
    Restore(qApp);
    FAppMinimized = false;
}

void TTrayIcon::RestoreApplication(QWidget* window) {
    if (!window)
        return;
    // A window in plain sight keeps its size, maximized or not, and is just brought to the front.
    if (window->isMinimized() || window->isHidden())
        window->showNormal();
    window->raise();
    window->activateWindow();
}
