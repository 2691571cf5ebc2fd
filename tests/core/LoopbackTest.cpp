/*
 * Checks the rules on where a plain http address may lead. One table passes each address to both
 * isAllowedAddress and isLoopbackHttp, and the other test covers isOnThisMachine, which disregards
 * the scheme, and isLoopbackHost, which takes a bare host instead of an address. The rows expect
 * the decision to rest on the parsed host, not on how the text begins.
 */
#include "core/Loopback.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

TEST(Loopback, PlainHttpOnlyToAHostThatIsThisMachine)
{
    // The two answers part only in the https rows, which are allowed without being plain loopback
    // http; in the other rows they are equal.
    struct Case {
        const char* url;
        bool allowed;    // isAllowedAddress
        bool plainHere;  // isLoopbackHttp
    } cases[] = {
        {"https://api.example.com/v1/chat/completions", true, false},
        {"https://127.0.0.1:8443/v1", true, false},
        {"http://127.0.0.1:11434/v1/chat/completions", true, true},
        {"http://127.8.9.10/v1", true, true},  // all of 127.0.0.0/8
        {"http://localhost:8080/v1", true, true},
        {"http://LOCALHOST:8080/v1", true, true},
        {"http://[::1]:8080/v1", true, true},
        {"http://[::ffff:127.0.0.1]:8080/v1", true, true},
        {"http://example.com/v1", false, false},
        {"http://192.168.1.20:11434/v1", false, false},
        {"http://0.0.0.0:11434/v1", false, false},
        {"http://128.0.0.1/v1", false, false},
        {"http://[::ffff:192.0.2.1]/v1", false, false},
        {"http://[::2]/v1", false, false},
        // Names and user parts that only look like this machine.
        {"http://127.0.0.1.example.com/v1", false, false},
        {"http://localhost.example.com/v1", false, false},
        {"http://localhost./v1", false, false},
        {"http://127.0.0.1@example.com/v1", false, false},
        {"http://127.0.0.1:80@example.com/v1", false, false},
        {"http://example.com@127.0.0.1/v1", true, true},  // the host is this machine; the user part is a name
        {"http://127.0.0.1\\@example.com/v1", false, false},
        {"http://127.0.0.1%2f@example.com/v1", false, false},
        // Other schemes, and what is no absolute address at all.
        {"ftp://127.0.0.1/v1", false, false},
        {"file:///etc/passwd", false, false},
        {"HTTP://127.0.0.1/v1", true, true},  // QUrl reads schemes in any case; callers test the prefix
        {"127.0.0.1:11434/v1", false, false},
        {"/v1/chat/completions", false, false},
        {"http:///v1", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Neither check stops the loop, so one wrong row does not hide the rows after it.
        EXPECT_EQ(isAllowedAddress(c.url), c.allowed) << c.url;
        EXPECT_EQ(isLoopbackHttp(c.url), c.plainHere) << c.url;
    }
}

TEST(Loopback, ThisMachineWhateverTheScheme)
{
    EXPECT_TRUE(isOnThisMachine("https://localhost:8443/v1"));
    EXPECT_TRUE(isOnThisMachine("http://127.0.0.1:11434/v1/chat/completions"));
    EXPECT_FALSE(isOnThisMachine("https://api.example.com/v1"));
    // A leading space is enough for a no: the address is not trimmed first.
    EXPECT_FALSE(isOnThisMachine(" http://127.0.0.1/v1"));
    EXPECT_FALSE(isLoopbackHost(""));
    EXPECT_FALSE(isLoopbackHost("127.0.0.1.example.com"));
    // A bare IPv6 host comes without the square brackets it has inside an address.
    EXPECT_TRUE(isLoopbackHost("::1"));
}

}  // namespace
}  // namespace zanfo
