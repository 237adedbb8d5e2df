#pragma once

#include "monitor/TargetSettings.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The "Targets" dialog: the hosts watched beside the main one, the witnesses beyond our own
// uplink and the fast rule. OK is refused, with the bad host named, while any host is not
// usable; what it accepts is the settings as the boxes show them.
class TargetsDialog : public QDialog {
    Q_OBJECT
public:
    TargetsDialog(QWidget* parent, const TargetSettings& settings);

    // The hosts of one box: split at line breaks and commas, blanks trimmed, empty ones and
    // repeats dropped, in their order.
    static QStringList hostsOf(const QString& text);
    // "" while every host is usable, else the first fault, one line.
    QString problem() const;
    TargetSettings Settings() const;

    void accept() override;

    // Controls, by purpose (tests reach them by these names).
    QPlainTextEdit* ed_targets;
    QPlainTextEdit* ed_witness;
    QCheckBox* chb_fast;
    QLabel* lb_problem;
    QPushButton* btn_ok;
    QPushButton* btn_cancel;

private:
    // The keys the dialog does not show (the fast rule's numbers, the connection rule) go on
    // as they were.
    const TargetSettings Given;
};
