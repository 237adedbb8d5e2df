#pragma once

#include "platform/MessageBox.h"

#include <QList>

// Records every message box shown while it lives, instead of opening one (which would block).
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        MessageBox::setPresenter([this](const MessageBox::Shown& s) { shown.append(s); });
    }
    ~MessageBoxRecorder() { MessageBox::setPresenter(nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    QStringList texts() const {
        QStringList out;
        for (const auto& s : shown)
            out << s.text;
        return out;
    }

    QList<MessageBox::Shown> shown;
};
