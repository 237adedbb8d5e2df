// The window's keyboard: Enter presses a focused button, Tab follows the layout (the window's
// top row, the event list, then the panel from top to bottom and left to right, its close
// button last), opening the panel puts the focus in its first field, and a list laid under the
// panel or the viewer is no stop while it is covered.
#include "app/Form1.h"

#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TLogView.h"
#include "app/TMemo.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <functional>

namespace {

QList<QWidget*> panelOrder(TForm1& f) {
    return {f.EipAdr,
            f.SEint,
            f.SEto,
            f.SEttl,
            f.SElen,
            f.rg_sound->button(0),
            f.rg_sound->button(1),
            f.rg_sound->button(2),
            f.ed_host,
            f.ed_port,
            f.ed_from,
            f.ed_smstext,
            f.btn_alerts,
            f.btn_targets,
            f.chLstBox_gsm,
            f.btn_add,
            f.btn_change,
            f.btn_del,
            f.btn_sms2email,
            f.spe_delay,
            f.chb_loadOS,
            f.chb_autostart,
            f.chb_StayOnTop,
            f.ed_pass,
            f.BstartStop,
            f.btn_save,
            f.btn_exit,
            f.btn_setClose};
}

// Runs `changed` whenever a watched widget is shown or hidden.
class VisibilityWatch : public QObject {
public:
    VisibilityWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

} // namespace

void TForm1::bindKeyboard() {
    // Outside a dialog Qt presses a focused button with Space only.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(true);

    QList<QWidget*> order{chbox_mute, btn_view, btn_set, Memo1, Memo2};
    order += panelOrder(*this);
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    const Qt::FocusPolicy memo1Policy = Memo1->focusPolicy();
    const Qt::FocusPolicy memo2Policy = Memo2->focusPolicy();
    auto* watch = new VisibilityWatch(this, [this, memo1Policy, memo2Policy] {
        const bool panel = Panel1->isVisible();
        Memo1->setFocusPolicy(panel || Memo2->isVisible() ? Qt::NoFocus : memo1Policy);
        Memo2->setFocusPolicy(panel ? Qt::NoFocus : memo2Policy);
    });
    Panel1->installEventFilter(watch);
    Memo2->installEventFilter(watch);
    KeyboardWatch = watch;
    bindAccessKeys();
}

void TForm1::bindAccessKeys() {
    // Alt with a letter of the caption presses the control, the caption keeping its words and
    // look; a letter used twice goes to the control shown first (the panel's over the window's).
    const struct {
        QAbstractButton* control;
        Qt::Key key;
    } keys[] = {
        {btn_set, Qt::Key_S},       {chbox_mute, Qt::Key_M},    {btn_view, Qt::Key_L},
        {BstartStop, Qt::Key_T},    {btn_save, Qt::Key_A},      {btn_exit, Qt::Key_X},
        {btn_alerts, Qt::Key_E},    {btn_targets, Qt::Key_G},   {chb_loadOS, Qt::Key_O},
        {chb_autostart, Qt::Key_U}, {chb_StayOnTop, Qt::Key_Y},
    };
    for (const auto& k : keys)
        k.control->setShortcut(QKeySequence(Qt::ALT | k.key));
    // Esc closes the settings panel as its close button does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        if (Panel1->isVisible())
            btn_setClose->click();
    });
}

void TForm1::focusPanelsFirstField() {
    for (QWidget* w : panelOrder(*this))
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}
