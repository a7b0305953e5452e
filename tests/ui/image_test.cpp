/*
 * Checks the image code from attribute string to pixels: parsing into an ImageSpec, decoding
 * files, sharing decoded pictures through the registry, scaling to PNG and rotating by quarter
 * turns. The file tests write their own pictures into a temporary folder with cairo, gdk-pixbuf or
 * raw bytes, then load them back, so the expected sizes, frame counts and alpha flags follow from
 * what was written. The DPI scale and the picture cache are shared by the tests of a process, so
 * the tests that touch them reset them.
 */
#include "ui/image.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "platform/trace.h"
#include "tests/support/test_env.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "tests/ui/ui_test_util.h"

namespace ui {
namespace {

using test::Wide;

TEST(ImageSpec, AttributeStrings) {
    DpiScale& dpi = DpiScale::GetInstance();
    struct Case {
        std::u16string text;
        bool scaling;
        std::u16string file;
        Rect dest;
        Rect source;
        Rect corner;
        int fade;
        bool xtiled;
        int playcount;
    };
    const Rect none(-1, -1, -1, -1);
    // A string without attributes is itself the file name, and so is the whole string when file is
    // empty or absent. Parsing stops at a comma between attributes and at an unclosed quote, which
    // leaves the remaining fields at their defaults. At 150 percent a dest of 10 becomes 15 unless
    // destscale is false. A fade of 300 keeps its low eight bits, 300 - 256 = 44. Coordinates too
    // large for an int stop at its limits, and a non-number reads as 0.
    const Case cases[] = {
        {u"bk.png", false, u"bk.png", none, none, Rect(), 255, false, -1},
        {u"file='a.png' dest='0,0,10,10'", false, u"a.png", Rect(0, 0, 10, 10), none, Rect(), 255, false, -1},
        {u"file='a.png' dest='0,0,10,10'", true, u"a.png", Rect(0, 0, 15, 15), none, Rect(), 255, false, -1},
        {u"file='a.png' destscale='false' dest='0,0,10,10'", true, u"a.png", Rect(0, 0, 10, 10), none, Rect(), 255, false, -1},
        {u"file='a.png'  source='1,2,3,4'  corner='5,5,5,5'", false, u"a.png", none, Rect(1, 2, 3, 4), Rect(5, 5, 5, 5), 255, false, -1},
        {u"file='a.png',source='1,2,3,4'", false, u"a.png", none, none, Rect(), 255, false, -1},
        {u"file='a.png' fade='300' xtiled='true' playcount='3'", false, u"a.png", none, none, Rect(), 44, true, 3},
        {u"file='' fade='7'", false, u"file='' fade='7'", none, none, Rect(), 7, false, -1},
        {u"res='r.png' unknown='x' xtiled='yes'", false, u"r.png", none, none, Rect(), 255, false, -1},
        {u"file='a.png' fade='12", false, u"a.png", none, none, Rect(), 255, false, -1},
        {u"source='99999999999,-99999999999,x,4'", false, u"source='99999999999,-99999999999,x,4'", none,
         Rect(2147483647, -2147483647 - 1, 0, 0), Rect(), 255, false, -1},
        {u"file='a.png' dest", false, u"a.png", none, none, Rect(), 255, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Resetting before each case keeps the 150 percent of a scaled case from reaching the next
        // one.
        dpi.ResetForTesting();
        if (c.scaling) {
            dpi.SetEnabled(true);
            dpi.SetScale(150);
        }
        ImageSpec spec;
        spec.SetImageString(c.text);
        EXPECT_EQ(spec.text, c.text);
        EXPECT_EQ(spec.file, c.file);
        EXPECT_EQ(spec.dest, c.dest);
        EXPECT_EQ(spec.source, c.source);
        EXPECT_EQ(spec.corner, c.corner);
        EXPECT_EQ(spec.fade, c.fade);
        EXPECT_EQ(spec.xtiled, c.xtiled);
        EXPECT_EQ(spec.playcount, c.playcount);
    }
    // The scale object is a singleton, so the last case's setting would otherwise stay for later
    // tests.
    dpi.ResetForTesting();
}

// ---- Fixture pictures, written by the test ---------------------------------------------------

void WritePng(const std::filesystem::path& path, int w, int h, uint32_t argb, bool one_clear) {
    // cairo takes colour parts from 0 to 1, so 0xFF336699 becomes 0.2, 0.4, 0.6 with alpha 1.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_paint(cr);
    if (one_clear) {
        // CLEAR ignores the source colour and makes the covered pixel fully transparent; painting
        // with alpha 0 under the default operator would leave it unchanged.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

void WriteWithPixbuf(const std::filesystem::path& path, const char* type, int w, int h, bool alpha) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    // gdk-pixbuf reads this value as RGBA, unlike the ARGB of WritePng, so the last byte is the
    // alpha and the fill is opaque.
    gdk_pixbuf_fill(p, 0x3366CCFF);
    GError* error = nullptr;
    // The final nullptr ends the variable list of save options; without it the call would read
    // past its arguments.
    ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), type, &error, nullptr)) << (error ? error->message : "");
    g_object_unref(p);
}

// A GIF of one-pixel frames on a `side` × `side` screen, one frame per delay (hundredths).
void WriteGif(const std::filesystem::path& path, int side, const std::vector<int>& delays) {
    std::string g = "GIF89a";
    // GIF stores 16-bit numbers low byte first: 300 (0x012C) is written as 2C 01.
    const auto u16 = [&](int v) {
        g.push_back(static_cast<char>(v & 0xFF));
        g.push_back(static_cast<char>(v >> 8));
    };
    u16(side);
    u16(side);
    // The explicit lengths are needed because these strings contain zero bytes, at which a plain C
    // string would end. Changing the bytes means changing the length too.
    g += std::string("\x80\x00\x00", 3);                 // global table of two colours
    g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
    for (int delay : delays) {
        g += std::string("\x21\xF9\x04\x00", 4);
        u16(delay);
        g += std::string("\x00\x00", 2);
        g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        g += std::string("\x02\x02\x44\x01\x00", 5);      // one pixel of colour 0
    }
    g.push_back('\x3B');
    kesto::test::write_file(path, g);
}

class ImageFileTest : public ::testing::Test {
protected:
    // Emptying the registry on both sides keeps pictures cached by one test from being found by
    // another.
    void SetUp() override { SkinRegistry::ResetForTesting(); }
    void TearDown() override { SkinRegistry::ResetForTesting(); }
    std::u16string Path(const std::string& name) { return Wide((dir_ / name).string()); }
    kesto::test::TempDir dir_;
};

TEST_F(ImageFileTest, DecodesTheAcceptedFormats) {
    WritePng(dir_ / "opaque.png", 8, 6, 0xFF336699, false);
    WritePng(dir_ / "clear.png", 8, 6, 0xFF336699, true);
    WriteWithPixbuf(dir_ / "photo.jpg", "jpeg", 64, 48, false);
    WriteWithPixbuf(dir_ / "plain.bmp", "bmp", 5, 4, false);
    WriteWithPixbuf(dir_ / "icon.ico", "ico", 16, 16, true);
    WriteGif(dir_ / "anim.gif", 1, {0, 2, 3, 4, 5, 8});

    struct Case {
        const char* file;
        int width, height;
        size_t frames;
        bool alpha;
    };
    // The alpha flag follows the pixels, not the channel: icon.ico is saved with an alpha channel
    // but is opaque throughout, so it expects false, while the one cleared pixel of clear.png is
    // enough for true.
    const Case cases[] = {
        {"opaque.png", 8, 6, 1, false}, {"clear.png", 8, 6, 1, true}, {"photo.jpg", 64, 48, 1, false},
        {"plain.bmp", 5, 4, 1, false},  {"icon.ico", 16, 16, 1, false}, {"anim.gif", 1, 1, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto info = ImageInfo::LoadFromFile(Path(c.file));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_EQ(info->frames.size(), c.frames);
        EXPECT_EQ(info->alpha, c.alpha);
        EXPECT_EQ(cairo_image_surface_get_width(info->frames[0]), c.width);
    }

    // GIF delays: 0 and 2 → 100 ms, 3, 4, 5 → 50 ms, 8 → 80 ms.
    ImageSpec spec;
    spec.picture = SkinRegistry::GetImage(Path("anim.gif"));
    ASSERT_NE(spec.picture, nullptr);
    const int expected[] = {100, 100, 50, 50, 50, 80};
    for (int i = 0; i < 6; ++i) {
        spec.current_frame = i;
        EXPECT_EQ(spec.GetCurrentFrameDelay(), expected[i]) << i;
    }
    // The six frames have indexes 0 to 5, so 6 is one past the end and must give 0, not a read
    // outside the list.
    spec.current_frame = 6;
    EXPECT_EQ(spec.GetCurrentFrameDelay(), 0);
}

TEST_F(ImageFileTest, TheCacheSharesOneDecode) {
    WritePng(dir_ / "shared.png", 4, 4, 0xFF00FF00, false);
    auto first = SkinRegistry::GetImage(Path("shared.png"));
    auto second = SkinRegistry::GetImage(Path("shared.png"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->cached);
    EXPECT_EQ(SkinRegistry::FindCachedImage(Path("shared.png")), first);
    // Dropping one of two handles must not remove the entry, since second still holds the picture.
    first.reset();
    EXPECT_NE(SkinRegistry::FindCachedImage(Path("shared.png")), nullptr);
    second.reset();
    // With the last handle gone the lookup fails, which shows that the cache does not keep a
    // picture alive by itself.
    EXPECT_EQ(SkinRegistry::FindCachedImage(Path("shared.png")), nullptr);
    EXPECT_EQ(SkinRegistry::GetImage(Path("missing.png")), nullptr);
}

TEST_F(ImageFileTest, BadFilesGiveNoPicture) {
    WritePng(dir_ / "good.png", 4, 4, 0xFF00FF00, false);
    const std::string good = kesto::test::read_file(dir_ / "good.png");
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so a cut at 40 leaves a valid
    // size but no pixel data.
    kesto::test::write_file(dir_ / "truncated.png", good.substr(0, 40));
    kesto::test::write_file(dir_ / "garbage.png", std::string(200, '\x5A'));
    kesto::test::write_file(dir_ / "empty.png", "");
    kesto::test::write_file(dir_ / "svg.png",
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    // A BMP header claiming 100,000 × 100,000 pixels.
    std::string bmp = "BM";
    bmp += std::string("\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", 16);
    bmp += std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00\x01\x00\x18\x00", 12);
    bmp += std::string(24, '\0');
    // The file is 2 + 16 + 12 + 24 = 54 bytes long and holds no pixels, only the claimed size.
    kesto::test::write_file(dir_ / "huge.bmp", bmp);
    // 10,000 frames of a 100 × 100 screen would pass 256 MiB.
    WriteGif(dir_ / "many.gif", 100, std::vector<int>(10000, 5));

    // For many.gif one frame needs just 100 × 100 × 4 = 40,000 bytes; it is the 10,000 frames
    // together, 400,000,000 bytes, that pass the limit of 268,435,456. A check of single frames
    // would let it through.
    for (const char* file : {"truncated.png", "garbage.png", "empty.png", "svg.png", "huge.bmp",
                             "many.gif", "missing.png"}) {
        SCOPED_TRACE(file);
        // A new capture for each file means a trace line from an earlier file cannot satisfy the
        // check below.
        platform::ScopedTraceCapture trace;
        EXPECT_EQ(ImageInfo::LoadFromFile(Path(file)), nullptr);
        EXPECT_NE(trace.text().find(file), std::string::npos) << "one trace line names the file";
    }
}

TEST_F(ImageFileTest, ScalerWritesPngOrNothing) {
    WriteWithPixbuf(dir_ / "photo.jpg", "jpeg", 64, 48, false);
    WritePng(dir_ / "clear.png", 8, 8, 0xFF336699, true);
    const std::string out = (dir_ / "out.png").string();
    ASSERT_TRUE(platform::ResizeImageToPng((dir_ / "photo.jpg").string(), out, 34, 34));
    auto scaled = platform::DecodeImageFile(out);
    ASSERT_NE(scaled, nullptr);
    // The source is 64 × 48, so a square result shows that the requested size is used exactly and
    // the aspect ratio is not kept.
    EXPECT_EQ(scaled->width, 34);
    EXPECT_EQ(scaled->height, 34);
    EXPECT_FALSE(scaled->alpha);
    // This writes over the same output path, so the decode below reads the second picture; the
    // transparent pixel must survive the enlargement.
    ASSERT_TRUE(platform::ResizeImageToPng((dir_ / "clear.png").string(), out, 16, 16));
    EXPECT_TRUE(platform::DecodeImageFile(out)->alpha);

    WritePng(dir_ / "wide.png", 16385, 1, 0xFF000000, false);
    kesto::test::write_file(dir_ / "svg.png",
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    // A TGA header (uncompressed true colour, 2 × 2) and its pixels.
    kesto::test::write_file(dir_ / "pic.tga",
                            std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x02\x00\x18\x00", 18) +
                                std::string(12, '\x7F'));
    // wide.png is a well-formed picture refused for its width, and pic.tga is complete too, with 2
    // × 2 pixels of 3 bytes making its 12, but its format is not accepted.
    for (const char* file : {"wide.png", "svg.png", "pic.tga", "missing.png"}) {
        SCOPED_TRACE(file);
        // Each input has its own target, so the check that no file exists cannot be confused by
        // another case's output.
        const std::string target = (dir_ / (std::string(file) + ".out.png")).string();
        EXPECT_FALSE(platform::ResizeImageToPng((dir_ / file).string(), target, 34, 34));
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST(ImageRotation, QuarterTurnsClockwise) {
    // 3 × 2, each pixel its own value: the turned picture shows where each one went.
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_surface_flush(source);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
    // One running index covers both rows because an ARGB32 row of 3 pixels takes exactly 12 bytes,
    // without padding. Full alpha keeps the small values valid as premultiplied colours.
    for (int i = 0; i < 6; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
    cairo_surface_mark_dirty(source);
    struct Case {
        int turns;
        int width;
        std::vector<uint32_t> rows;  // the low byte of each pixel, row by row
    };
    // The source rows are 1 2 3 and 4 5 6. One clockwise turn makes the left column, read upwards,
    // the top row: 4 1, then 5 2, then 6 3. Five turns equal one, since whole circles drop out.
    const Case cases[] = {
        {0, 3, {1, 2, 3, 4, 5, 6}},
        {1, 2, {4, 1, 5, 2, 6, 3}},
        {2, 3, {6, 5, 4, 3, 2, 1}},
        {3, 2, {3, 6, 2, 5, 1, 4}},
        {5, 2, {4, 1, 5, 2, 6, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        cairo_surface_t* turned = platform::RotateImage(source, c.turns);
        ASSERT_EQ(cairo_image_surface_get_width(turned), c.width);
        // The pixel count stays 6, so a width of 2 means a height of 3.
        ASSERT_EQ(cairo_image_surface_get_height(turned), 6 / c.width);
        cairo_surface_flush(turned);
        const uint8_t* data = cairo_image_surface_get_data(turned);
        const int stride = cairo_image_surface_get_stride(turned);
        std::vector<uint32_t> got;
        for (int y = 0; y < 6 / c.width; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                // Only the low byte is compared with the table, so the alpha needs its own check.
                EXPECT_EQ(p >> 24, 0xFFu);
                got.push_back(p & 0xFF);
            }
        }
        EXPECT_EQ(got, c.rows);
        // The result is released here for 0 turns as well, while source must stay valid for the
        // following cases; so RotateImage has to hand back a reference of its own each time.
        cairo_surface_destroy(turned);
    }
    cairo_surface_destroy(source);
}

}  // namespace
}  // namespace ui
