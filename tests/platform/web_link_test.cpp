#include "platform/web_link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebLinkTest, OnlyCleanWebAndMailLinks) {
    struct Case {
        std::string url;
        bool openable;
    };
    const Case cases[] = {
        {"https://x", true},
        {"http://example.org/a b", true},
        {"HTTPS://EXAMPLE.ORG/中文", true},
        {"mailto:a@b.c", true},
        {"https://", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:x", false},
        {"/usr/bin/xterm", false},
        {"ftp://x", false},
        {"https://x\r\nHeader: y", false},
        {"https://x\n", false},
        {std::string("https://x\0y", 11), false},
        {"https://x\xff", false},
        {"https://x\xc0\xaf", false},          // overlong
        {"https://x\xed\xa0\x80", false},      // a surrogate
        {"https://" + std::string(1 << 20, 'a'), false},
        {"https://" + std::string(platform::kMaxWebLinkBytes - 8, 'a'), true},
        // Mail programs attach a local file named in the address: never handed over.
        {"mailto:a@b.c?subject=hi&body=attach%20it", true},
        {"mailto:a@b.c?subject=attachment", true},
        {"https://x/?attach=/etc/passwd", true},  // a web address attaches nothing
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=hi&attachment=file:///etc/passwd", false},
        {"MAILTO:a@b.c?Attach=/etc/passwd", false},
        {"mailto:a@b.c?%61ttach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x;attach=/etc/passwd", false},
        {"mailto:a@b.c%3Fattach=/etc/passwd", false},
        {"mailto:a@b.c?%20attach=/etc/passwd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsOpenableWebLink(c.url), c.openable) << c.url.substr(0, 60);
    }
}

}  // namespace
