// The sized PNG copy beside a picture: its name, its size, and what it does with pictures it
// cannot use.

#include "bridge/image/resize_image_to_png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/string_util.h"
#include "platform/image_codec.h"
#include "tests/bridge/test_pictures.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A width × height PNG filled with one opaque colour.
void WritePng(const fs::path& path, int width, int height) {
    // The two arguments are the size of the source picture. The size of the copy is given later,
    // in the call under test.
    kesto::test::write_file(path, bridge_test::PngBytes(width, height));
}

// The function under test takes and returns UTF-16, while the decoder and the file checks here
// work on UTF-8 strings, so paths are converted at each crossing.
std::u16string Wide(const fs::path& p) { return vbase::Utf8ToUtf16(p.string()); }

class ResizeImageToPngTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so no test sees the pictures or copies of
    // another.
    kesto::test::TempDir dir_;
};

TEST_F(ResizeImageToPngTest, NamesTheCopyAfterThePicture) {
    WritePng(dir_ / "12.png", 300, 100);
    // A picture with no extension. With nothing to cut off, the size is added to the whole name,
    // "ab" giving "ab_34_34.png".
    WritePng(dir_ / "ab", 10, 10);
    struct Case {
        std::u16string path;
        int width, height;
        std::u16string copy;
    } cases[] = {
        {Wide(dir_ / "12.png"), 34, 34, Wide(dir_ / "12_34_34.png")},
        {Wide(dir_ / "12.png"), 22, 22, Wide(dir_ / "12_22_22.png")},
        {Wide(dir_ / "12.png"), 46, 58, Wide(dir_ / "12_46_58.png")},
        {Wide(dir_ / "ab"), 34, 34, Wide(dir_ / "ab_34_34.png")},  // shorter than four: whole
        {u"icon.jpg", 34, 34, u""},                               // no folder: nothing
        {u"", 34, 34, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vbase::Utf16ToUtf8(c.path));
        EXPECT_EQ(resize_image_to_png(c.path, c.width, c.height), c.copy);
        // An empty expected name means that no copy was asked for, so there is no file to decode.
        if (c.copy.empty()) continue;
        auto image = platform::DecodeImageFile(vbase::Utf16ToUtf8(c.copy));
        // Must be an ASSERT, since the next lines dereference the image.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);  // squeezed, the aspect ratio not kept
        EXPECT_EQ(image->height, c.height);
    }
    // "icon.jpg" has no folder, so a copy made by mistake would land in the working directory,
    // outside dir_. That is why the path is relative here.
    EXPECT_FALSE(fs::exists("icon_34_34.png"));
}

TEST_F(ResizeImageToPngTest, ReplacesAnOldCopy) {
    WritePng(dir_ / "7.png", 64, 64);
    // The old content is not a picture at all, so a copy that decodes and is 34 wide can only have
    // been written by this call.
    kesto::test::write_file(dir_ / "7_34_34.png", "stale");
    EXPECT_EQ(resize_image_to_png(Wide(dir_ / "7.png"), 34, 34), Wide(dir_ / "7_34_34.png"));
    auto image = platform::DecodeImageFile((dir_ / "7_34_34.png").string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 34);
}

TEST_F(ResizeImageToPngTest, PicturesItCannotUseGiveNoCopy) {
    kesto::test::write_file(dir_ / "text.png", "not a picture");
    WritePng(dir_ / "whole.png", 40, 40);
    const std::string whole = kesto::test::read_file(dir_ / "whole.png");
    // The first half of a real PNG: it starts as a picture should and then breaks off, unlike
    // "text.png", which is wrong from its first byte.
    kesto::test::write_file(dir_ / "cut.png", whole.substr(0, whole.size() / 2));
    for (const char* name : {"text.png", "cut.png", "missing.png"}) {
        SCOPED_TRACE(name);
        const std::u16string copy = resize_image_to_png(Wide(dir_ / name), 34, 34);
        // The copy's path comes back all the same.
        EXPECT_EQ(copy, Wide(dir_ / (std::string(name).substr(0, std::string(name).size() - 4) + "_34_34.png")));
        // The returned name alone does not prove that a copy exists, so a caller has to look for
        // the file itself.
        EXPECT_FALSE(fs::exists(vbase::Utf16ToUtf8(copy)));
    }
}

}  // namespace
