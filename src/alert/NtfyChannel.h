#pragma once

#include "alert/HttpChannel.h"

// ntfy's publishing API: a POST of the text to the topic URL, the title in a Title header,
// an optional Priority and an access token as Bearer.
class NtfyChannel : public HttpChannel {
    Q_OBJECT

public:
    NtfyChannel(QUrl topic, QString token, QString priority, QObject* parent = nullptr);

    QString name() const override;
    QStringList recipients() const override;

protected:
    Post build(const AlertMessage& message, const QString& recipient) const override;

private:
    QUrl FTopic;
    QString FToken;
    QString FPriority;
};
