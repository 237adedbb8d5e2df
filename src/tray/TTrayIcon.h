#pragma once

#include "tray/TrayNotifyData.h"
#include "tray/TrayShell.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <memory>

#include <QMenu>
#include <QWidget>

// One icon with a tooltip in the notification area. While active it takes over minimize and
// restore of the main window: minimized, the window leaves the taskbar; restored, it comes back.
class TTrayIcon : public QObject {
    Q_OBJECT

public:
    // owner: the application's main window. Without a shell the desktop's notification area is
    // used.
    explicit TTrayIcon(QWidget* owner, std::unique_ptr<TrayShell> shell = {});
    ~TTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    QString Hint() const { return FHint; }
    // Setting the hint, even to the same text, drops the note.
    void SetHint(const QString& value);
    // A note shown after the hint, whole or not at all, until the hint is set again.
    void SetHintNote(const QString& note);
    QString HintNote() const { return FHintNote; }
    // Figures shown after the hint and its note, each only while it still fits, in order.
    // Hint itself stays as set.
    void SetHintFigures(const QStringList& parts);
    // How many watched targets are down, shown first after the hint while more than one target
    // is watched (total > 1), in the longest wording that fits.
    void SetHintTargets(int down, int total);
    // While the uplink is reported down (no witness answers) the tooltip says so first.
    void SetHintUplinkDown(bool down);
    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& value);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
    bool SeparateIcon() const { return FSeparateIcon; }
    void SetSeparateIcon(bool value);

    // What the notification area was last given, and whether our icon is in it.
    const TrayNotifyData& NotifyData() const { return FNotifyData; }
    bool IconShown() const { return FIconShown; }
    bool TrayAvailable() const { return FTrayAvailable; }

    // A mouse message from the notification area (LButtonUp, LButtonDblClk, RButtonUp).
    void TrayWndProc(int mouseMessage);

    // The main window's restore operation: back from the tray or the taskbar, in front.
    static void RestoreApplication(QWidget* window);

signals:
    void OnClick(TTrayIcon* sender);
    void OnDblClick(TTrayIcon* sender);
    void OnRightClick(TTrayIcon* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                      QPoint pos);
    void OnMinimize(QObject* sender);
    void OnRestore(QObject* sender);

protected:
    // Every event goes out through one of these, so a subclass can step in.
    virtual void Click() { emit OnClick(this); }
    virtual void DblClick() { emit OnDblClick(this); }
    virtual void RightClick(QPoint pos) { emit OnRightClick(this, Qt::RightButton, {}, pos); }
    virtual void Minimize(QObject* sender) { emit OnMinimize(sender); }
    virtual void Restore(QObject* sender) { emit OnRestore(sender); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString TipText() const;
    void UpdateTip();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void UpdateTrayIcon();
    void HandleRightClick();
    void AppMinimize();
    void AppRestore();

    QPointer<QWidget> Owner;
    std::unique_ptr<TrayShell> Shell;
    bool FActive = false;
    QString FHint;
    QString FHintNote;
    QStringList FHintFigures;
    int FTargetsDown = 0;
    int FTargetsTotal = 0;
    bool FUplinkDown = false;
    QIcon FIcon;
    QPointer<QMenu> FPopupMenu;
    bool FSeparateIcon = false;
    TrayNotifyData FNotifyData;
    bool FTrayAvailable = false;
    bool FAppMinimized = false;
    bool FIconShown = false;
};
