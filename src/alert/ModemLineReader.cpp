/*
 * Cuts a stream of bytes into lines and prompts while counting what one reply has used up. A line
 * may arrive over several feed calls; its beginning waits in FPartial. Once a bound is passed,
 * feed refuses everything until startReply clears the state, so that call belongs before each
 * command.
 */
#include "alert/ModemLineReader.h"

#include "alert/ModemTexts.h"

void ModemLineReader::startReply() {
    FPartial.clear();
    FLines = 0;
    FBytes = 0;
    FOverflow = Overflow::None;
}

int ModemLineReader::bound() const {
    switch (FOverflow) {
    case Overflow::LineTooLong:
        return MaxLineBytes;
    case Overflow::TooManyLines:
        return MaxLines;
    case Overflow::TooManyBytes:
        return MaxBytes;
    case Overflow::None:
        break;
    }
    return 0;
}

bool ModemLineReader::feed(const QByteArray& bytes, QList<Item>& items) {
    if (FOverflow != Overflow::None)
        return false;
    // The size is capped at one over the bound, so the sum fits an int and a huge block still
    // counts as too much.
    FBytes += int(qMin<qsizetype>(bytes.size(), MaxBytes + 1));
    if (FBytes > MaxBytes) {
        FOverflow = Overflow::TooManyBytes;
        return false;
    }
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            // With CR LF the CR ends the line and the LF finds nothing held, so the pair gives one
            // line.
            if (FPartial.isEmpty())
                continue;
            if (++FLines > MaxLines) {
                FOverflow = Overflow::TooManyLines;
                return false;
            }
            items.append(Item{false, FPartial});
            FPartial.clear();
            continue;
        }
        // Tested before the byte is added, so a line of exactly MaxLineBytes still passes.
        if (FPartial.size() >= MaxLineBytes) {
            FOverflow = Overflow::LineTooLong;
            return false;
        }
        FPartial.append(c);
    }
    // The prompt ends no line: it is whole when it is all that is held.
    if (FPartial == ModemTexts::kPrompt) {
        items.append(Item{true, {}});
        FPartial.clear();
    }
    return true;
}
