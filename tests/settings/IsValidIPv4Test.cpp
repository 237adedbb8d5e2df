/*
 * Runs IsValidIPv4 over accepted and rejected texts, quoting the text on failure so that a stray
 * blank shows.
 */
#include "settings/MyUtils.h"

#include <gtest/gtest.h>

TEST(IsValidIPv4, DottedQuads) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.1.1", true}, {"0.0.0.0", true},   {"255.255.255.255", true}, {"01.002.3.4", true},
        {"", false},           {"1.2.3", false},    {"1.2.3.4.5", false},      {"1.2.3.4.", false},
        {".1.2.3.4", false},   {"1..2.3", false},   {"256.1.1.1", false},      {"1.2.3.256", false},
        {"1.2.3.0004", false}, {" 1.2.3.4", false}, {"1.2.3.4 ", false},       {"1.2.3.a", false},
        {"+1.2.3.4", false},   {"1.2.3.-4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyUtils::IsValidIPv4(QString::fromUtf8(c.text)), c.valid) << '"' << c.text << '"';
}
