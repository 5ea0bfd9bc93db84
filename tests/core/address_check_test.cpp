/*
 * Runs begins_with_ipv4_address over a table of texts that differ in how they begin and in what
 * follows the address.
 */
#include "core/export/address_check.h"

#include <gtest/gtest.h>

#include <string>

namespace brinmoor {
namespace {

TEST(AddressCheck, JudgesTheStartOfTheTextOnly) {
    // 256 and 01 fail as first numbers, while 999 passes in last place because the match may stop
    // after its first digit and the rest is ignored.
    const struct {
        std::string text;
        bool usable;
    } cases[] = {
        {"", false},
        {"192.168.1.100:8080", true},
        {"10.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.1.999", true},  // one leading digit of the fourth number is enough
        {"1.2.3.4abc", true},
        {"1.2.3.", false},
        {"256.0.0.1", false},
        {"01.2.3.4", false},
        {" 1.2.3.4", false},
        {"\xEF\xBC\x91.2.3.4", false},  // a full-width first digit
        {"1.2.3.4\n", true},
        {"1.2.3", false},
        {"1..2.3.4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(begins_with_ipv4_address(c.text), c.usable);
    }
}

}  // namespace
}  // namespace brinmoor
