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

// Whatever a mail program may trim before a field's name still names the field: controls,
// blanks and no-break spaces, raw or escaped, alone or mixed.
TEST(WebLinkTest, AttachAfterAnyBlankOrControlIsRefused) {
    const char* const before[] = {
        "%0a", "%0d", "%00", "%0d%0a", "%0b", "%0c", "%1f", "%7f", "%09", "%20+%09",
        "%c2%a0",        // no-break space
        "%a0",           // the same as a Latin-1 byte
        "%c2%85",        // next line (C1)
        "%e2%80%83",     // em space
        "%e2%80%8b",     // zero-width space
        "%e3%80%80",     // ideographic space
        "%ef%bb%bf",     // byte order mark
        "\xc2\xa0",      // no-break space, unescaped
        "%0a%c2%a0+%00",
        "%250a",         // escaped twice
    };
    for (const char* b : before) {
        for (const char* separator : {"?", "&", ";"}) {
            const std::string url = std::string("mailto:a@b.c?subject=hi") + separator + b + "attach=/etc/passwd";
            EXPECT_FALSE(platform::IsOpenableWebLink(url)) << url;
        }
    }
    // The same characters elsewhere leave an address as it was.
    for (const char* b : before) {
        const std::string url = std::string("mailto:a@b.c?subject=") + b + "attach";
        EXPECT_TRUE(platform::IsOpenableWebLink(url)) << url;
    }
}

}  // namespace
