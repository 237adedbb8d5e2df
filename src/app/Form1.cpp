#include "app/Form1.h"

#include "alert/AlertNotices.h"
#include "alert/RecipientList.h"
#include "alert/SmsAlertPanel.h"
#include "app/AppTexts.h"
#include "app/HourLoss.h"
#include "app/LogSnapshot.h"
#include "app/MonitorBinding.h"
#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TGroupBox.h"
#include "app/TLabel.h"
#include "app/TLogView.h"
#include "app/TMemo.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "app/TargetsDialogTexts.h"
#include "app/WindowFonts.h"
#include "monitor/MonitorSession.h"
#include "monitor/MonitorStatus.h"
#include "platform/AppDirectory.h"
#include "platform/DialogOwner.h"
#include "platform/ErrorReport.h"
#include "platform/MessageBox.h"
#include "platform/PasswordEcho.h"
#include "platform/PlatformTexts.h"
#include "settings/SettingsDefaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

namespace {

// The prompt dialog's edit box asks for the Windows face by name; here it maps to the window's.
void substituteFonts() {
    // The static's initialiser runs once per process, however many windows are built, because font
    // substitutions are application-wide.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QString::fromLatin1(WindowFonts::kFamily),
                                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        return true;
    }();
    (void)done;
}

// The size is in pixels, not points, so text keeps its proportion to the pixel geometry of the
// controls whatever the screen's DPI.
QFont pixelFont(const char* family, int pixels, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Coordinates are relative to the widget's parent. Returning the pointer in its own type lets a
// control be created, placed and stored in its member in one expression.
template <class W> W* place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

TLabel* label(QWidget* parent, const char* caption, int l, int t, int w, int h) {
    return place(new TLabel(QString::fromLatin1(caption), parent), l, t, w, h);
}

QPushButton* button(QWidget* parent, const char* caption, int l, int t, int w, int h) {
    return place(new QPushButton(QString::fromLatin1(caption), parent), l, t, w, h);
}

QCheckBox* checkBox(QWidget* parent, const char* caption, int l, int t, int w, int h) {
    return place(new QCheckBox(QString::fromLatin1(caption), parent), l, t, w, h);
}

QLineEdit* edit(QWidget* parent, int l, int t, int w, int h) {
    return place(new QLineEdit(parent), l, t, w, h);
}

// Range, step and starting value come from SettingsDefaults under the field's id, so the layout
// code gives geometry only.
TSpinEdit* spinEdit(QWidget* parent, int l, int t, int w, int h,
                    SettingsControls::TextField field) {
    const SettingsDefaults::Spin spin = SettingsDefaults::spin(field);
    auto* s = place(new TSpinEdit(parent), l, t, w, h);
    s->setMinValue(spin.min);
    s->setMaxValue(spin.max);
    s->setIncrement(spin.step);
    s->setValue(spin.value);
    return s;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    ExeDir = QCoreApplication::applicationDirPath();
    DialogOwner::setMainWindow(this);
    buildControls();
    createMonitorComponents();
    createSmsComponents();
    createSession();
    bindTargets();
    bindHosts();
    createTrayMenu();
    bindEvents();
}

TForm1::~TForm1() {
    // Its state follows the monitor, which the session is about to take along.
    delete std::exchange(HostStates, nullptr);
    delete KeyboardWatch;
    // Before the bindings it reports through (the history writes its last rows).
    delete std::exchange(Session, nullptr);
}

void TForm1::buildControls() {
    substituteFonts();
    setWindowTitle(QString::fromLatin1(AppText::kWindowCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kDesignedWidth, kDesignedHeight);
    move(222, 103);
    setFont(pixelFont(WindowFonts::kFamily, WindowFonts::kCaptionPixels));

    Label1 = label(this, "Idle", 6, 11, 411, 19);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(pixelFont(WindowFonts::kFamily, WindowFonts::kBannerPixels, true));
    Label1->setColor(Qt::white);

    Memo1 = place(new TMemo(this), 4, 42, 583, 339);
    Memo1->setFont(pixelFont(WindowFonts::kListFamily, WindowFonts::kListPixels));
    {
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        Memo1->setPalette(p);
    }

    btn_view = button(this, AppText::kViewLogCaption, 481, 8, 50, 25);
    btn_set = button(this, "Settings", 535, 8, 50, 25);
    chbox_mute = checkBox(this, "Mute", 424, 12, 52, 17);

    Memo2 = place(new TLogView(this), 24, 232, 185, 89);
    Memo2->setFont(pixelFont(WindowFonts::kListFamily, WindowFonts::kListPixels));
    Memo2->setContent("Memo2");
    Memo2->hide();

    Panel1 = place(new QFrame(this), 80, 68, 489, 297);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setAutoFillBackground(true);
    Panel1->hide();

    GBset = place(new TGroupBox(QStringLiteral("Ping Settings"), Panel1), 12, 13, 338, 89);
    GroupBox1 = place(new TGroupBox(QStringLiteral("SMS Alert"), Panel1), 13, 112, 365, 171);
    rg_sound = place(new TRadioGroup(QStringLiteral("Sound Alert"), Panel1), 359, 28, 115, 74);
    rg_sound->setItems(
        {QStringLiteral("PC Speaker"), QStringLiteral("Sound Card"), QStringLiteral("No Sound")});
    rg_sound->setItemIndex(SettingsDefaults::kSoundIndex);
    chb_loadOS = checkBox(Panel1, "Load with OS", 388, 115, 86, 17);
    chb_autostart = checkBox(Panel1, "Auto start", 389, 135, 82, 17);
    chb_StayOnTop = checkBox(Panel1, "Stay on Top", 389, 155, 85, 17);
    Label13 = label(Panel1, "Password", 402, 180, 46, 13);
    ed_pass = edit(Panel1, 386, 198, 86, 21);
    setAsteriskEcho(*ed_pass);
    BstartStop = button(Panel1, "Start", 387, 228, 40, 25);
    btn_save = button(Panel1, "Save", 434, 228, 40, 25);
    btn_exit = button(Panel1, "Exit Program", 387, 258, 89, 25);
    btn_setClose = place(new TCloseButton(QStringLiteral("r"), Panel1), 465, 7, 16, 16);

    Label2 = label(GBset, "Host", 120, 22, 22, 13);
    EipAdr = edit(GBset, 14, 18, 101, 21);
    Label3 = label(GBset, "Interval (sec)", 259, 22, 61, 13);
    SEint = spinEdit(GBset, 204, 18, 50, 22, SettingsControls::SEint);
    Label4 = label(GBset, "TimeOut (sec)", 61, 55, 66, 13);
    SEto = spinEdit(GBset, 14, 51, 41, 22, SettingsControls::SEto);
    Label5 = label(GBset, "TTL", 188, 55, 20, 13);
    SEttl = spinEdit(GBset, 138, 51, 44, 22, SettingsControls::SEttl);
    Label6 = label(GBset, "Length", 288, 56, 33, 13);
    SElen = spinEdit(GBset, 226, 51, 56, 22, SettingsControls::SElen);

    ed_host = edit(GroupBox1, 16, 18, 121, 21);
    Label7 = label(GroupBox1, "Host", 142, 22, 22, 13);
    ed_port = edit(GroupBox1, 173, 18, 41, 21);
    Label8 = label(GroupBox1, "Port", 220, 22, 19, 13);
    Label9 = label(GroupBox1, "From :", 260, 22, 29, 13);
    ed_from = edit(GroupBox1, 294, 18, 57, 21);
    Label10 = label(GroupBox1, "Text :", 15, 49, 27, 13);
    ed_smstext = edit(GroupBox1, 48, 45, 305, 21);
    Label11 = label(GroupBox1, "Send SMS to : ", 16, 72, 72, 13);
    chLstBox_gsm = place(new TCheckListBox(GroupBox1), 16, 88, 193, 73);
    chLstBox_gsm->setItemHeight(13);
    btn_add = button(GroupBox1, "Add", 216, 89, 56, 22);
    btn_change = button(GroupBox1, "Change", 216, 113, 56, 22);
    btn_del = button(GroupBox1, "Delete", 216, 137, 56, 22);
    btn_sms2email = button(GroupBox1, "Activate", 280, 88, 75, 25);
    // Beside the designed controls, in the free space between the text and the list.
    btn_alerts = button(GroupBox1, "Alerts...", 137, 66, 72, 21);
    btn_targets = button(GroupBox1, TargetsDialogTexts::kButtonCaption, 213, 66, 72, 21);
    Label12 = label(GroupBox1, "SMS Delay (sec)", 278, 119, 79, 13);
    spe_delay = spinEdit(GroupBox1, 290, 137, 50, 22, SettingsControls::spe_delay);
}

void TForm1::bindEvents() {
    connectGuarded(btn_view, &QPushButton::clicked, this, [this] { btn_viewClick(btn_view); });
    bindSettingsAndLifecycle();
    bindKeyboard();
}

// The flag is set before the message is shown, so it already holds while the box is up.
// anotherCopy affects only the icon: a second start is no error, so it gets none.
void TForm1::refuseStart(const QString& message, bool anotherCopy) {
    StartFailed = true;
    MessageBox::show(message, anotherCopy ? MessageBox::Icon::None : MessageBox::Icon::Critical);
}

void TForm1::FormCreate(QObject*) {
    try {
        Session->OpenLog(AppDirectory::choose(ExeDir));
    } catch (const LogOpenError& e) {
        // Only another copy holding the lock means "already started"; any other failure
        // names its own reason.
        if (e.heldByAnother())
            refuseStart(QString::fromLatin1(LifecycleText::kAlreadyStarted), true);
        else
            refuseStart(QString::fromUtf8(e.what()), false);
        return;
    } catch (const AppDirectoryError& e) {
        refuseStart(QString::fromUtf8(e.what()), false);
        return;
    }
    move(20, 20);
    Session->WriteLifecycleLine(LifecycleText::kProgramStarted);
    Session->LoadConf();
    ConfLoadedAtStart = true;
    Session->StartHistory();
    bindHistory();

    StartMetrics();

    // Start-up options: load the settings, run-at-logon, stay-on-top, and the automatic start
    // of monitoring from the command line or "Auto start".
    FormCreateOptions();
    ShowHosts();
}

void TForm1::Display(const QString& line) {
    // Repainting is held back while lines are removed and added, so the list is redrawn once. The
    // guard turns it on again on every way out, including an exception, and then scrolls to the
    // new line.
    Memo1->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] {
        Memo1->setUpdatesEnabled(true);
        Memo1->caretToEndInView();
    });
    // Room is made before adding: at 2001 lines one is deleted, leaving 2000, and the new line
    // brings the list back to 2001.
    while (Memo1->lineCount() > kMaxListLines - 1)
        Memo1->deleteFirstLine();
    Memo1->addLine(line);
}

void TForm1::btn_viewClick(QObject*) {
    const QString logName = QString::fromLatin1(LifecycleText::kLogFileName);
    const QString snapshotName = QString::fromLatin1(AppText::kLogSnapshotName);
    // The button's caption is the viewer's only state: it names what the next click will show.
    // Changing the caption elsewhere would reverse the toggle.
    if (btn_view->text() == QLatin1String(AppText::kViewLogCaption)) {
        // This is Memo1's rectangle. Once raised, the viewer covers the event list and also an
        // open Panel1, whose span of 80 to 569 across and 68 to 365 down lies inside it.
        Memo2->setGeometry(4, 42, 583, 339);
        Memo2->show();
        Memo2->raise();
        if (LogSnapshot::copy(logName, snapshotName)) {
            // A failed load ends here through the error report: the copy stays on disk and the
            // caption is left unchanged.
            Memo2->setContent(LogSnapshot::load(snapshotName));
            LogSnapshot::remove(snapshotName);
            Memo2->caretToEndInView();
        } else {
            // The viewer is already on show with its earlier content, and the caption still
            // changes below, so the next click hides it.
            MessageBox::show(QString::fromLatin1(AppText::kViewerOpenError));
        }
        btn_view->setText(QString::fromLatin1(AppText::kViewMonitorCaption));
    } else {
        Memo2->hide();
        btn_view->setText(QString::fromLatin1(AppText::kViewLogCaption));
    }
}
