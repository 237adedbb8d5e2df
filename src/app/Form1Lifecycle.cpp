// Start-up options and the three ways the program ends: closing the window (with the
// password), "Exit Program", and the end of the session (desktop logout or a termination
// signal).
#include "app/Form1.h"

#include "app/TCloseButton.h"
#include "app/TestControl.h"
#include "monitor/MonitorSession.h"
#include "platform/ErrorReport.h"
#include "platform/MaskedInputQuery.h"
#include "platform/MouseUpFilter.h"
#include "platform/PlatformTexts.h"
#include "platform/TerminationSignals.h"
#include "settings/SettingsError.h"
#include "settings/SettingsTexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSessionManager>

#include <cstdio>

namespace {

bool isWithin(const QObject* object, const QObject* root) {
    for (; object; object = object->parent())
        if (object == root)
            return true;
    return false;
}

// After FinalProc the log is closed and the list released. Whatever the window and its
// components still have queued (a tick, an echo result, an SMTP completion, a socket
// notification) is dropped instead of dispatched.
class LateEventFilter : public QObject {
public:
    explicit LateEventFilter(QObject* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::SockAct:
        case QEvent::SockClose:
            return isWithin(watched, form_);
        default:
            return false;
        }
    }

private:
    QObject* form_;
};

} // namespace

void TForm1::bindSettingsAndLifecycle() {
    connectGuarded(btn_set, &QPushButton::clicked, this, [this] { btn_setClick(btn_set); });
    connectGuarded(btn_setClose, &QPushButton::clicked, this,
                   [this] { btn_setCloseClick(btn_setClose); });
    connectGuarded(btn_save, &QPushButton::clicked, this, [this] { btn_saveClick(btn_save); });
    connectGuarded(btn_exit, &QPushButton::clicked, this, [this] { btn_exitClick(btn_exit); });
    new MouseUpFilter(chb_loadOS, [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        ErrorReport::run([&] { chb_loadOSMouseUp(chb_loadOS, b, m, p.x(), p.y()); });
    });
    new MouseUpFilter(chb_StayOnTop, [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        ErrorReport::run([&] { chb_StayOnTopMouseUp(chb_StayOnTop, b, m, p.x(), p.y()); });
    });

    auto* signals_ = new TerminationSignals(this);
    connect(signals_, &TerminationSignals::received, this, [this](int) { EndSession(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { EndSession(); });
    TestControl::attachIfEnabled(this);
}

void TForm1::FormCreateOptions() {
    try {
        LoadSettings(); // a missing file keeps the controls as built
    } catch (const SettingsFileDamaged& e) {
        // Nothing of it was taken: shown, and the window goes on as built.
        ErrorReport::report(QString::fromUtf8(e.what()));
    }
    ApplyRunAtLogon();
    ApplyStayOnTop();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        EipAdr->setText(args.at(1));
        BstartStop->click();
    } else if (chb_autostart->isChecked()) {
        BstartStop->click();
    }
}

void TForm1::FormClose(QObject*, TCloseAction& action) {
    action = TCloseAction::caNone;
    QString entered;
    if (!MaskedInputQuery(QString::fromLatin1(SettingsTexts::kPasswordCaption),
                          QString::fromLatin1(SettingsTexts::kExitPrompt), true, entered))
        return;
    // The session may have ended while the prompt was open.
    if (Ending() || entered != ed_pass->text())
        return;
    Session->WriteLifecycleLine(LifecycleText::kProgramStopped);
    FinalProc();
    action = TCloseAction::caFree;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Ending()) {
        event->accept();
        return;
    }
    TCloseAction action = TCloseAction::caNone;
    ErrorReport::run([&] { FormClose(this, action); });
    if (action == TCloseAction::caFree) {
        event->accept();
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}

void TForm1::btn_exitClick(QObject*) {
    Session->WriteLifecycleLine(LifecycleText::kProgramStopped);
    FinalProc();
    QCoreApplication::quit();
}

void TForm1::EndSession() {
    if (Ending())
        return;
    // Before start-up finished there is nothing to save (and no settings loaded to save).
    if (!Session->Log().isOpen()) {
        QCoreApplication::quit();
        return;
    }
    try {
        Session->WriteLifecycleLine(LifecycleText::kProgramStoppedOsShutDown);
        FinalProc();
    } catch (const std::exception& e) {
        // The session is going away: nobody would answer a message box, and the program must
        // end all the same.
        std::fprintf(stderr, "netvigil: %s\n", e.what());
        Session->Stop();
    }
    QCoreApplication::quit();
}

void TForm1::FinalProc() {
    // An echo still out ends here, without a line; a failed save leaves the session running.
    Session->Monitor().Halt();
    SaveSettings();
    Session->Stop();
    QCoreApplication::instance()->installEventFilter(new LateEventFilter(this));
}

bool TForm1::Ending() const {
    return Session->Ending();
}
