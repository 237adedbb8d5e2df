/*
 * Checks the text of each status code in one table: known codes have wording of their own, and
 * codes outside the list get a generic text that carries the number.
 */
#include "icmp/IpStatus.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::uint32_t code;
    const char* text;
};

TEST(IpStatus, EveryCodeHasItsText) {
    // The unlisted codes 11000 and 11022 sit right beside the run 11001 to 11021, and 0xFFFFFFFF
    // must print unsigned, not as -1.
    const Case cases[] = {
        {0, "No error"},
        {11001, "Buffer too small"},
        {11002, "Destination network unreachable"},
        {11003, "Destination host unreachable"},
        {11004, "Destination protocol unreachable"},
        {11005, "Destination port unreachable"},
        {11006, "No resources"},
        {11007, "Bad option"},
        {11008, "Hardware error"},
        {11009, "Packet too big"},
        {11010, "Request timed out"},
        {11011, "Bad request"},
        {11012, "Bad route"},
        {11013, "TTL expired in transit"},
        {11014, "TTL expired in reassembly"},
        {11015, "Parameter problem"},
        {11016, "Source quench"},
        {11017, "Option too big"},
        {11018, "Bad Destination"},
        {11019, "Address deleted"},
        {11020, "Spec MTU change"},
        {11021, "MTU change"},
        {11050, "General failure"},
        {11255, "Pending"},
        // outside the table
        {5, "ICMP error #5"},
        {11000, "ICMP error #11000"},
        {11022, "ICMP error #11022"},
        {0xFFFFFFFFu, "ICMP error #4294967295"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong codes.
    for (const auto& c : cases)
        EXPECT_EQ(IpStatus::text(c.code).toStdString(), c.text) << c.code;
}

} // namespace
