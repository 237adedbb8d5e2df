#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Splits what a modem sends into lines (at CR or LF; empty lines are dropped) and the "> "
// prompt that asks for a message's text, which comes without a line end. It knows nothing of
// the commands; it only bounds one reply: its line length, its number of lines and its bytes.
class ModemLineReader {
public:
    struct Item {
        bool prompt = false; // the "> " prompt; else a line
        QByteArray line;
    };

    ModemLineReader(int maxLineBytes, int maxLines, int maxBytes)
        : MaxLineBytes(maxLineBytes), MaxLines(maxLines), MaxBytes(maxBytes) {}

    // Appends what came in to items. False when the reply passed a bound; overflow() says
    // which, and the rest is not read.
    bool feed(const QByteArray& bytes, QList<Item>& items);

    // A new command: the bounds count from here. Keeps no half line from before.
    void startReply();

    // Which bound was passed: a text with %1 for the bound (and %2 for the command).
    enum class Overflow { None, LineTooLong, TooManyLines, TooManyBytes };
    Overflow overflow() const { return FOverflow; }
    int bound() const;

private:
    int MaxLineBytes;
    int MaxLines;
    int MaxBytes;
    QByteArray FPartial;
    int FLines = 0;
    int FBytes = 0;
    Overflow FOverflow = Overflow::None;
};
