/*
 * Shows a message in one of three ways: through an installed presenter, as a line on standard
 * error, or in a modal box. The presenter wins over the environment variable, and only the last
 * way opens a box here.
 */
#include "platform/MessageBox.h"

#include "platform/DialogOwner.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace {

MessageBox::Presenter& currentPresenter() {
    // Built on first use, so a presenter can be set at any point of start-up.
    static MessageBox::Presenter presenter;
    return presenter;
}

QMessageBox::Icon toQt(MessageBox::Icon icon) {
    switch (icon) {
    case MessageBox::Icon::Information:
        return QMessageBox::Information;
    case MessageBox::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::Critical:
        return QMessageBox::Critical;
    case MessageBox::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void MessageBox::show(const QString& text, Icon icon) {
    const Shown shown{QCoreApplication::applicationName(), text, icon};
    if (currentPresenter()) {
        currentPresenter()(shown);
        return;
    }
    // An unset or non-numeric variable reads as 0, so the box appears.
    if (qEnvironmentVariableIntValue(kToStandardErrorVariable) == 1) {
        std::fprintf(stderr, "netvigil message: %s: %s\n", shown.caption.toLocal8Bit().constData(),
                     shown.text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QWidget* owner = DialogOwner::owner();
    QMessageBox box(toQt(icon), shown.caption, text, QMessageBox::Ok, owner,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | DialogOwner::aboveOwner(owner));
    box.exec();
}

void MessageBox::setPresenter(Presenter presenter) {
    currentPresenter() = std::move(presenter);
}
