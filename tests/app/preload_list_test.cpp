// The LD_PRELOAD the sanitized program hands to its web processes: the sanitizers' runtimes come
// first, AddressSanitizer's before all, whatever was preset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmake/preload_list.h"

namespace {

// The file name at the end counts as well as the path: one case presets libasan.so.8 with no
// directory and expects it to be taken for this entry.
const std::string kAsan = "/usr/lib/x86_64-linux-gnu/libasan.so.8";
const std::string kUbsan = "/usr/lib/x86_64-linux-gnu/libubsan.so.1";

TEST(PreloadList, TheRuntimesComeFirstWithAddressSanitizersAheadOfAll) {
    struct Case {
        const char* name;
        // Given in load order, which need not be the order wanted: {kUbsan, kAsan} must still come
        // out with kAsan in front.
        std::vector<std::string> runtimes;
        std::string given;
        std::string expected;
    };
    // The preset value splits at colons and at spaces, and the result is joined with colons only.
    // So "::/opt/a.so: " leaves the single entry /opt/a.so. A runtime already preset is moved to
    // the front instead of being repeated, and the other libraries keep their order behind the
    // runtimes.
    const Case cases[] = {
        {"nothing preset", {kAsan, kUbsan}, "", kAsan + ":" + kUbsan},
        {"the ASan runtime preset, the UBSan one not", {kAsan, kUbsan}, kAsan, kAsan + ":" + kUbsan},
        {"the UBSan runtime preset, the ASan one not", {kAsan, kUbsan}, kUbsan, kAsan + ":" + kUbsan},
        {"both preset, UBSan's first", {kAsan, kUbsan}, kUbsan + ":" + kAsan, kAsan + ":" + kUbsan},
        {"another library preset", {kAsan, kUbsan}, "/opt/x/libhook.so", kAsan + ":" + kUbsan + ":/opt/x/libhook.so"},
        {"the ASan runtime preset behind another library", {kAsan, kUbsan}, "/opt/x/libhook.so:" + kAsan,
         kAsan + ":" + kUbsan + ":/opt/x/libhook.so"},
        {"entries separated by spaces", {kAsan, kUbsan}, "/opt/a.so " + kAsan + " /opt/b.so",
         kAsan + ":" + kUbsan + ":/opt/a.so:/opt/b.so"},
        {"a runtime preset by its bare name", {kAsan, kUbsan}, "libasan.so.8:/opt/a.so", kAsan + ":" + kUbsan + ":/opt/a.so"},
        {"empty entries", {kAsan, kUbsan}, "::/opt/a.so: ", kAsan + ":" + kUbsan + ":/opt/a.so"},
        {"the UBSan runtime loaded first", {kUbsan, kAsan}, "", kAsan + ":" + kUbsan},
        {"UBSan alone", {kUbsan}, "/opt/a.so", kUbsan + ":/opt/a.so"},
        {"no runtime loaded", {}, "/opt/a.so:/opt/b.so", "/opt/a.so:/opt/b.so"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what ties a failure to
        // its row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kesto::sanitized::PreloadList(c.runtimes, c.given), c.expected);
    }
}

}  // namespace
