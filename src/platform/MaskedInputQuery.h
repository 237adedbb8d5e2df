#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QString>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// Average character width (of "A".."Z" "a".."z", rounded down) and the line height.
QSize MeasureAvgCharSize(const QFontMetrics& metrics);

// The modal one-line prompt. On "Ok" (or Enter) the value becomes the typed text and the
// result is true; on "Cancel", Esc or the close button the value is left unchanged.
// Timers, sockets and other events keep being handled while it is open.
bool MaskedInputQuery(const QString& caption, const QString& prompt, bool masked, QString& value);

// Test seam: the parts of an open prompt, handed to an observer once its modal loop runs.
struct PromptDialog {
    QDialog* dialog;
    QLabel* label;
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;
};

namespace PromptAutomation {
// Called for every prompt once it is shown (nullptr removes it). The observer may close it.
void setObserver(std::function<void(const PromptDialog&)> observer);

// Scripted answers for the next prompts, in order: type the text over the selection and
// press Enter, or press Esc. A prompt with no scripted answer waits for the user.
void queueAnswer(const QString& typed);
void queueCancel();
int pendingAnswers();
void clearAnswers();

// The same keys as a user would press, sent to an open prompt.
void typeText(const PromptDialog& prompt, const QString& text);
void pressEnter(const PromptDialog& prompt);
void pressEscape(const PromptDialog& prompt);
} // namespace PromptAutomation
