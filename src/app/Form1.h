#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class AlertNotices;
class DesktopNotifier;
class HostsPane;
class HourLoss;
class MonitorStatus;
class MonitorBinding;
class MonitorSession;
class StatisticsWindow;
class RecipientList;
class SmsAlertPanel;
class TSmtpClient;
class TPing;
class TTrayIcon;
class TCheckListBox;
class TCloseButton;
class TLabel;
class TLogView;
class TMemo;
class TRadioGroup;
class TSpinEdit;

// The main window. Controls and state are public: the handlers of every subsystem and the
// tests work on them by these names.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls on the window.
    TLabel* Label1;
    TMemo* Memo1;
    QPushButton* btn_view;
    QPushButton* btn_set;
    QCheckBox* chbox_mute;
    TLogView* Memo2;
    QFrame* Panel1;

    // Controls on Panel1.
    QGroupBox* GBset;
    QGroupBox* GroupBox1;
    TRadioGroup* rg_sound;
    QCheckBox* chb_loadOS;
    QCheckBox* chb_autostart;
    QCheckBox* chb_StayOnTop;
    TLabel* Label13;
    QLineEdit* ed_pass;
    QPushButton* BstartStop;
    QPushButton* btn_save;
    QPushButton* btn_exit;
    TCloseButton* btn_setClose;

    // Controls in GBset ("Ping Settings").
    TLabel* Label2;
    QLineEdit* EipAdr;
    TLabel* Label3;
    TSpinEdit* SEint;
    TLabel* Label4;
    TSpinEdit* SEto;
    TLabel* Label5;
    TSpinEdit* SEttl;
    TLabel* Label6;
    TSpinEdit* SElen;

    // Controls in GroupBox1 ("SMS Alert").
    QLineEdit* ed_host;
    TLabel* Label7;
    QLineEdit* ed_port;
    TLabel* Label8;
    TLabel* Label9;
    QLineEdit* ed_from;
    TLabel* Label10;
    QLineEdit* ed_smstext;
    TLabel* Label11;
    TCheckListBox* chLstBox_gsm;
    QPushButton* btn_add;
    QPushButton* btn_change;
    QPushButton* btn_del;
    QPushButton* btn_sms2email;
    QPushButton* btn_alerts;  // the "Alerts" dialog: Netvigil.conf's alert settings
    QPushButton* btn_targets; // the "Targets" dialog: hosts beside the main one, the witness
    TLabel* Label12;
    TSpinEdit* spe_delay;

    // Components owned by the window, created after the controls by their own code.
    // The link monitor's controls (Form1Monitor.cpp).
    TTrayIcon* TrayIcon1 = nullptr; // shown at once with hint "Idle"
    // The "Ping Settings" group, Start/Stop, the banner and the tray as the monitor sees them.
    std::unique_ptr<MonitorBinding> Monitor;
    void BstartStopClick(QObject* sender);
    void TimerTimer(QObject* sender);
    void TrayIcon1DblClick(QObject* sender); // restore the window and bring it to the front
    // The "SMS Alert" group as the alert sees it (Form1Sms.cpp).
    std::unique_ptr<RecipientList> SmsRecipients; // chLstBox_gsm as the alert reads it
    std::unique_ptr<SmsAlertPanel> SmsAlerts;
    void btn_addClick(QObject* sender);
    void btn_changeClick(QObject* sender);
    void btn_delClick(QObject* sender);
    void btn_sms2emailClick(QObject* sender);
    void StartSmsAlert();
    // Beside the design: notifications when alerting fails or the link changes, the Alerts
    // dialog, and Netvigil.conf (loaded and saved with Netvigil.ini).
    DesktopNotifier* Notifier = nullptr;
    std::unique_ptr<AlertNotices> Notices;
    // Netvigil.conf is read once before history and metrics start; the first settings load
    // then uses that reading instead of reporting the same problem twice.
    bool ConfLoadedAtStart = false;
    void btn_alertsClick(QObject* sender);
    // Puts the alert settings (after a load or the dialog) into the alert and the notices.
    void ApplyAlertSettings();
    // One line in the event list and the log.
    void ReportLine(const QString& text);
    // The hosts watched beside the main one (Form1Targets.cpp): the "Targets" dialog, and the
    // tray's count of them down.
    void btn_targetsClick(QObject* sender);
    void ShowTargetsDown();
    // The hosts view beside the event list (Form1Hosts.cpp), shown while hosts beside the
    // main one are set: every host's state, the down ones first, and the uplink's.
    HostsPane* Hosts = nullptr;
    MonitorStatus* HostStates = nullptr; // the monitor's own view of every host
    std::unique_ptr<HourLoss> HostLosses;
    QTimer* HostsRefresh = nullptr;
    bool UplinkNotices = true; // desktop notices on, as Netvigil.conf says
    void ShowHosts();
    void UplinkChanged(bool up);

    // The monitoring session bound to the two bindings above: the monitor, the alert, the log,
    // Netvigil.conf, the history and the metrics. A child of the window, so events still
    // queued for it when the program ends are dropped with the window's own.
    MonitorSession* Session = nullptr;
    // The session's ping component, its tick and its SMTP client, by the window's names.
    TPing* Ping = nullptr;
    QTimer* Timer = nullptr;
    TSmtpClient* SmtpClient = nullptr;

    // The echo history's side on the window (Form1History.cpp): the Statistics window, the
    // tray figures and the banner click.
    StatisticsWindow* Statistics = nullptr;
    void bindHistory();
    void ShowStatistics();

    // The tray icon's menu (Form1Tray.cpp): Show or Hide the window, Statistics, Mute (the
    // window's box) and Exit (asks the password as closing the window does).
    QMenu* TrayMenu = nullptr;
    QAction* TrayShowHide = nullptr;
    QAction* TrayMute = nullptr;
    QAction* TrayExit = nullptr;
    void TrayShowHideClick();

    // Prometheus metrics (Form1Metrics.cpp): on when Netvigil.conf names where to serve them.
    void StartMetrics();

    // The executable's directory; start-up makes it (or the per-user directory) current.
    // Tests point it at a directory of their own before FormCreate.
    QString ExeDir;
    // Set when FormCreate refused to start (another copy runs, or the log cannot be opened);
    // the program then ends without running its event loop.
    bool StartFailed = false;

    // Start-up: working directory, log file and single instance, window position, start line.
    // The start-up options (settings, run-at-logon, stay-on-top, auto start) follow at its end.
    void FormCreate(QObject* sender);

    // Adds one line to the event list (at most 2001 lines) and keeps the newest in view.
    void Display(const QString& line);

    // Shows a snapshot of the log file over the event list, or hides it again.
    void btn_viewClick(QObject* sender);

    // Settings panel and access lock (Form1Settings.cpp).
    void LoadSettings();
    void SaveSettings();
    void btn_setClick(QObject* sender);
    void btn_setCloseClick(QObject* sender);
    void btn_saveClick(QObject* sender);
    void chb_loadOSMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                           int x, int y);
    void chb_StayOnTopMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                              int x, int y);
    void ApplyRunAtLogon(); // "Load with OS" as the box shows it
    void ApplyStayOnTop();  // "Stay on Top" as the box shows it

    // Start-up options and shutdown (Form1Lifecycle.cpp).
    enum class TCloseAction { caNone, caFree };
    void FormCreateOptions(); // settings, run at logon, stay on top, then auto start
    void FormClose(QObject* sender, TCloseAction& action);
    void btn_exitClick(QObject* sender);
    void EndSession(); // the desktop session ends, or SIGTERM/SIGHUP/SIGINT: no password
    // The session stops: the log is closed, the list released, late events are dropped.
    void FinalProc();
    bool Ending() const;

    static constexpr int kMaxListLines = 2001;
    static constexpr int kDesignedWidth = 592;
    static constexpr int kDesignedHeight = 384;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void createMonitorComponents();
    void createSmsComponents();
    void createSession();
    void bindTargets();
    void bindHosts();
    void placeHostsPane();
    void createTrayMenu();
    void bindEvents();
    void bindSettingsAndLifecycle();
    void bindKeyboard();
    void bindAccessKeys();
    // Watches the panel and the viewer for the tab order; gone before the controls are, so
    // their hiding at destruction reaches no half-destroyed window.
    QObject* KeyboardWatch = nullptr;
    void focusPanelsFirstField();
    void refuseStart(const QString& message, bool anotherCopy);
};
