/*
 * Builds and runs a modal one-line text prompt, laid out by hand in units derived from the font,
 * and lets scripted answers drive it. The prompt takes its starting text from the caller's value
 * and writes back only when accepted. If an observer is set or answers are queued, a timer fires
 * inside the modal loop and hands the open prompt to the automation, which calls the observer and
 * then plays at most one answer as key events. The observer and the answer queue are shared by all
 * prompts.
 */
#include "platform/MaskedInputQuery.h"

#include "platform/DialogOwner.h"
#include "platform/PasswordEcho.h"
#include "platform/PlatformTexts.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <deque>
#include <optional>

namespace {

// x * y / z to the nearest integer, halves away from zero.
int M(int x, int y, int z) {
    // The wider type keeps the product from overflowing; z must be positive. M(14, 13, 8) is (182
    // + 4) / 8 = 23, and M(-1, 1, 2) is (-1 - 1) / 2 = -1.
    const long long p = static_cast<long long>(x) * y;
    return static_cast<int>((p >= 0 ? p + z / 2 : p - z / 2) / z);
}

std::function<void(const PromptDialog&)>& observer() {
    static std::function<void(const PromptDialog&)> o;
    return o;
}

// An empty optional stands for Esc.
std::deque<std::optional<QString>>& answers() {
    static std::deque<std::optional<QString>> a;
    return a;
}

void sendKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void runAutomation(const PromptDialog& prompt) {
    if (observer())
        observer()(prompt);
    // The observer may have closed the prompt; a queued answer then stays for the next one.
    if (!prompt.dialog->isVisible() || answers().empty())
        return;
    const std::optional<QString> answer = answers().front();
    // Removed before the keys go out, so a prompt opened while they are handled takes the
    // following answer.
    answers().pop_front();
    if (answer) {
        PromptAutomation::typeText(prompt, *answer);
        PromptAutomation::pressEnter(prompt);
    } else {
        PromptAutomation::pressEscape(prompt);
    }
}

} // namespace

QSize MeasureAvgCharSize(const QFontMetrics& metrics) {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {metrics.horizontalAdvance(letters) / 52, metrics.height()};
}

bool MaskedInputQuery(const QString& caption, const QString& prompt, bool masked, QString& value) {
    // Kept above the program's window (which may stay on top), yet placed at the screen's centre.
    QWidget* owner = DialogOwner::owner();
    QDialog dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                              DialogOwner::aboveOwner(owner));
    dialog.setWindowTitle(caption);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Horizontal sizes count quarters of the average character width, vertical ones eighths of the
    // line height: with a width of 7, 164 units become 287 pixels.
    const QSize avg = MeasureAvgCharSize(QFontMetrics(dialog.font()));
    const int cx = avg.width();
    const int cy = avg.height();

    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    const int labelWidth = M(164, cx, 4);
    label->setGeometry(M(8, cx, 4), M(8, cy, 8), labelWidth, label->heightForWidth(labelWidth));

    auto* edit = new QLineEdit(&dialog);
    QFont editFont = edit->font();
    editFont.setFamily(QString::fromLatin1(PlatformTexts::kPromptEditFont));
    edit->setFont(editFont);
    // A longer starting text is cut to this length too.
    edit->setMaxLength(PlatformTexts::kPromptMaxLength);
    if (masked)
        setAsteriskEcho(*edit);
    edit->setGeometry(label->x(), label->y() + label->height() + 5, M(164, cx, 4),
                      edit->sizeHint().height());

    const int buttonTop = edit->y() + edit->height() + 15;
    const int buttonWidth = M(50, cx, 4);
    const int buttonHeight = M(14, cy, 8);
    auto* ok = new QPushButton(QString::fromLatin1(PlatformTexts::kOkButton), &dialog);
    ok->setDefault(true);
    ok->setGeometry(M(38, cx, 4), buttonTop, buttonWidth, buttonHeight);
    auto* cancel = new QPushButton(QString::fromLatin1(PlatformTexts::kCancelButton), &dialog);
    // Keeps Enter on Ok even while Cancel has the focus.
    cancel->setAutoDefault(false);
    cancel->setGeometry(M(92, cx, 4), buttonTop, buttonWidth, buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Of the 180 units the buttons span 38 to 142, which leaves 38 on either side.
    dialog.setFixedSize(M(180, cx, 4), cancel->y() + cancel->height() + 13);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), dialog.size());
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }

    edit->setText(value);
    edit->selectAll();
    edit->setFocus();

    const PromptDialog parts{&dialog, label, edit, ok, cancel};
    // Set up before exec(), which blocks; the zero timer fires once its loop runs. The copied
    // pointers stay valid because the dialog lives until exec() has returned.
    if (observer() || !answers().empty())
        QTimer::singleShot(0, &dialog, [parts] { runAutomation(parts); });

    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

namespace PromptAutomation {

void setObserver(std::function<void(const PromptDialog&)> o) {
    observer() = std::move(o);
}
void queueAnswer(const QString& typed) {
    answers().emplace_back(typed);
}
void queueCancel() {
    answers().emplace_back(std::nullopt);
}
int pendingAnswers() {
    return int(answers().size());
}
void clearAnswers() {
    answers().clear();
}

void typeText(const PromptDialog& prompt, const QString& text) {
    // Key code 0 leaves the character to the event's text; in a fresh prompt the first one
    // replaces the selected starting value.
    for (QChar c : text)
        sendKey(prompt.edit, 0, QString(c));
}

void pressEnter(const PromptDialog& prompt) {
    sendKey(prompt.edit, Qt::Key_Return);
}
void pressEscape(const PromptDialog& prompt) {
    sendKey(prompt.edit, Qt::Key_Escape);
}

} // namespace PromptAutomation
