/*
 * Lets the user edit two host lists and a check box, and closes with OK only once both lists pass.
 * Text from either box goes through hostsOf, which splits and deduplicates it, and both the check
 * and the result use that same list. accept() asks problem() for the first fault and either shows
 * it in the dialog or lets QDialog close. Settings() itself checks nothing, so its result is known
 * to be usable only after an accepted dialog.
 */
#include "app/TargetsDialog.h"

#include "app/TargetsDialogTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace T = TargetsDialogTexts;

namespace {

QString text(const char* s) {
    return QString::fromLatin1(s);
}

QPlainTextEdit* hostBox(QWidget* parent, const QStringList& hosts, const char* hint) {
    auto* box = new QPlainTextEdit(parent);
    box->setPlainText(hosts.join(QLatin1Char('\n')));
    box->setPlaceholderText(text(hint));
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

// The first host of hosts that is not usable, named with why; or too many of them.
QString fault(const QStringList& hosts, int max, const char* bad, const char* tooMany) {
    for (const QString& h : hosts) {
        const QString why = TargetSettings::checkHost(h);
        // The two-argument arg() fills both places in one pass, so a "%2" typed as a host stays
        // literal. The host is cut to 64 characters to keep the message short.
        if (!why.isEmpty())
            return text(bad).arg(h.left(64), why);
    }
    // Counted after hostsOf has dropped repeats, so a host entered twice uses one place. An empty
    // list passes.
    if (hosts.size() > max)
        return text(tooMany).arg(max).arg(hosts.size());
    return {};
}

} // namespace

TargetsDialog::TargetsDialog(QWidget* parent, const TargetSettings& settings)
    : QDialog(parent), Given(settings) {
    setWindowTitle(text(T::kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* targetsLabel = new QLabel(text(T::kTargetsLabel), this);
    ed_targets = hostBox(this, settings.Targets, T::kHostsHint);
    targetsLabel->setBuddy(ed_targets);
    auto* witnessLabel = new QLabel(text(T::kWitnessLabel), this);
    ed_witness = hostBox(this, settings.Witness, T::kWitnessHint);
    // Room for about four lines: at a line spacing of 15 the limit is 72 pixels. The targets box
    // takes the spare height through its stretch of 1.
    ed_witness->setMaximumHeight(ed_witness->fontMetrics().lineSpacing() * 4 + 12);
    witnessLabel->setBuddy(ed_witness);
    chb_fast = new QCheckBox(text(T::kFastCaption), this);
    chb_fast->setChecked(settings.Fast);
    lb_problem = new QLabel(this);
    lb_problem->setWordWrap(true);
    // The message quotes what was typed, which QLabel could otherwise detect as rich text and
    // render as markup.
    lb_problem->setTextFormat(Qt::PlainText);
    {
        QPalette p = lb_problem->palette();
        p.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
        lb_problem->setPalette(p);
    }
    lb_problem->hide();

    auto* buttons = new QDialogButtonBox(this);
    btn_ok = buttons->addButton(text(T::kOkButton), QDialogButtonBox::AcceptRole);
    btn_cancel = buttons->addButton(text(T::kCancelButton), QDialogButtonBox::RejectRole);
    btn_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TargetsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(targetsLabel);
    layout->addWidget(ed_targets, 1);
    layout->addWidget(witnessLabel);
    layout->addWidget(ed_witness);
    layout->addWidget(chb_fast);
    layout->addWidget(lb_problem);
    layout->addWidget(buttons);
    resize(460, 360);
}

QStringList TargetsDialog::hostsOf(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r]"));
    QStringList hosts;
    QStringList keys; // one host however it is written
    // "a, b\r\na" splits into "a", " b", "" and "a", and gives a and b: the gap inside CR LF is
    // dropped as blank, the second a as a repeat.
    for (const QString& part : text.split(separators)) {
        const QString host = part.trimmed();
        if (host.isEmpty())
            continue;
        // Repeats are compared by key, but the list keeps the spelling that came first.
        const QString key = TargetSettings::hostKey(host);
        if (keys.contains(key))
            continue;
        keys.append(key);
        hosts.append(host);
    }
    return hosts;
}

QString TargetsDialog::problem() const {
    // Targets are checked before witnesses, so a witness fault shows only once the targets pass.
    // The boxes are not compared with each other.
    const QString targets = fault(hostsOf(ed_targets->toPlainText()), TargetSettings::kMaxTargets,
                                  T::kBadTarget, T::kTooManyTargets);
    if (!targets.isEmpty())
        return targets;
    return fault(hostsOf(ed_witness->toPlainText()), TargetSettings::kMaxWitnesses, T::kBadWitness,
                 T::kTooManyWitnesses);
}

TargetSettings TargetsDialog::Settings() const {
    // Starting from the settings passed in, rather than from defaults, keeps the values that have
    // no control here.
    TargetSettings s = Given;
    s.Targets = hostsOf(ed_targets->toPlainText());
    s.Witness = hostsOf(ed_witness->toPlainText());
    s.Fast = chb_fast->isChecked();
    return s;
}

void TargetsDialog::accept() {
    const QString why = problem();
    // Set on every attempt, so a message from an earlier refusal is replaced or hidden.
    lb_problem->setText(why);
    lb_problem->setVisible(!why.isEmpty());
    if (why.isEmpty())
        QDialog::accept();
}
