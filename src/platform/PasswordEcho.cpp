#include "platform/PasswordEcho.h"

#include <QLineEdit>

void setAsteriskEcho(QLineEdit& edit) {
    edit.setEchoMode(QLineEdit::Password);
    // The style decides the mask character; only a style sheet overrides it per field.
    edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}
