/*
 * Checks the skin registry's static calls together with the string table that its startup fills
 * and the DPI scale that its font sizes go through. These three keep their state for the whole
 * process, so the fixture resets them on both sides of a test. Startup is tried on a folder in a
 * temporary directory; the other registry tests add entries by id and read them back, unknown ids
 * included. The last test runs without the fixture and therefore resets the scale itself at both
 * ends.
 */
#include "ui/skin_registry.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>

#include "tests/support/test_env.h"
#include "ui/dpi_scale.h"
#include "tests/ui/ui_test_util.h"
#include "ui/string_table.h"

namespace ui {
namespace {

using test::Wide;

class SkinRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkinRegistry::ResetForTesting();
        DpiScale::GetInstance().ResetForTesting();
        StringTable::GetInstance().ResetForTesting();
    }
    // The same reset again, so that what a test leaves behind, such as the 150 scale set in
    // FontRecords, does not reach a later test of another suite.
    void TearDown() override { SetUp(); }
};

TEST_F(SkinRegistryTest, StartupOnAFixtureTheme) {
    kesto::test::TempDir dir;
    // Only the language file is written. The theme folder does not exist on disk here, yet its
    // path is still expected back.
    kesto::test::write_file(dir / "resources/lang/zh_CN/gdstrings.ini", "title=标题\n");
    const std::u16string folder = Wide(dir.str() + "/resources/");
    SkinRegistry::Startup(folder, nullptr, u"themes/default", u"lang/zh_CN");
    EXPECT_EQ(SkinRegistry::GetResourcePath(), folder + u"themes/default/");
    ASSERT_NE(SkinRegistry::GetRenderFactory(), nullptr);
    EXPECT_NE(SkinRegistry::GetRenderFactory()->CreatePen(0xFF000000, 1), nullptr);
    EXPECT_EQ(StringTable::GetInstance().GetStringById(u"title"), u"标题");
    SkinRegistry::Shutdown();
    EXPECT_EQ(SkinRegistry::GetRenderFactory(), nullptr);
}

TEST_F(SkinRegistryTest, SetResourcePathAddsASeparatorOnlyWhenMissing) {
    // Both kinds of slash count as a closing separator, and an empty path stays empty: adding "/"
    // to it would turn it into the root folder.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/res/theme", u"/res/theme/"}, {u"/res/theme/", u"/res/theme/"},
        {u"res\\theme\\", u"res\\theme\\"}, {u"", u""}};
    for (const auto& [in, out] : cases) {
        SkinRegistry::SetResourcePath(in);
        EXPECT_EQ(SkinRegistry::GetResourcePath(), out);
    }
}

TEST_F(SkinRegistryTest, FontIdsAndDuplicates) {
    // The last flag marks the default font, which GetFont(u"") looks up. Fonts added with an empty
    // id get a number as their id, counted from "0".
    FontInfo* first = SkinRegistry::AddFont(u"", u"system", 12, false, false, false, false);
    ASSERT_NE(first, nullptr);
    SkinRegistry::AddFont(u"", u"system", 14, false, false, false, false);
    EXPECT_EQ(SkinRegistry::GetFont(u"0"), first);
    EXPECT_EQ(SkinRegistry::GetFont(u"1")->size, 14);
    EXPECT_EQ(SkinRegistry::GetFont(u"never"), nullptr);
    EXPECT_EQ(SkinRegistry::GetFont(u""), nullptr);  // no default yet

    // A duplicate id keeps the first font and hands it back; "default" still moves.
    FontInfo* kept = SkinRegistry::AddFont(u"title", u"system", 16, false, false, false, false);
    EXPECT_EQ(SkinRegistry::AddFont(u"title", u"新宋体", 20, true, false, false, true), kept);
    EXPECT_EQ(SkinRegistry::GetFont(u"title")->size, 16);
    EXPECT_EQ(SkinRegistry::GetFont(u""), kept);

    // Clearing also restarts the numbering: the next font without an id is "0" again.
    SkinRegistry::RemoveAllFonts();
    EXPECT_EQ(SkinRegistry::GetFont(u"title"), nullptr);
    SkinRegistry::AddFont(u"", u"Arial", 12, false, false, false, false);
    EXPECT_NE(SkinRegistry::GetFont(u"0"), nullptr);
}

TEST_F(SkinRegistryTest, FontRecords) {
    FontInfo* system = SkinRegistry::AddFont(u"s", u"system", 12, false, false, false, false);
    // The record and the Pango description differ for "system": the record holds the Chinese face
    // name, while the description gets the face that is really used to draw.
    EXPECT_EQ(system->face_name, u"微软雅黑");
    EXPECT_EQ(system->weight, 400);
    EXPECT_STREQ(pango_font_description_get_family(system->font), SkinRegistry::kCjkFace);
    // An absolute size is in device units, not points, so 12 is stored as 12 * 1024 and does not
    // depend on the font map's resolution.
    EXPECT_EQ(pango_font_description_get_size(system->font), 12 * PANGO_SCALE);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(system->font));

    FontInfo* bold = SkinRegistry::AddFont(u"b", u"新宋体", 14, true, true, true, false);
    EXPECT_EQ(bold->face_name, u"新宋体");
    EXPECT_EQ(bold->weight, 1100);
    EXPECT_TRUE(bold->underline);
    EXPECT_EQ(pango_font_description_get_weight(bold->font), PANGO_WEIGHT_BOLD);
    EXPECT_EQ(pango_font_description_get_style(bold->font), PANGO_STYLE_ITALIC);

    // An unknown face keeps its name first and falls back to the CJK face.
    FontInfo* odd = SkinRegistry::AddFont(u"o", u"No Such Face", 12, false, false, false, false);
    EXPECT_STREQ(pango_font_description_get_family(odd->font), "No Such Face,Noto Sans CJK SC");

    // Scaling needs both the switch and the factor: 12 * 150 / 100 = 18. The size is scaled as the
    // font is added.
    DpiScale::GetInstance().SetEnabled(true);
    DpiScale::GetInstance().SetScale(150);
    EXPECT_EQ(SkinRegistry::AddFont(u"big", u"system", 12, false, false, false, false)->size, 18);
}

TEST_F(SkinRegistryTest, ClassesAndTextColors) {
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"btn"), u"");
    SkinRegistry::AddClass(u"btn", u"width=\"10\"");
    EXPECT_EQ(SkinRegistry::GetClassAttributes(u"btn"), u"width=\"10\"");

    // An unknown name reads as 0, so the result alone cannot tell it from a colour stored as 0.
    EXPECT_EQ(SkinRegistry::GetTextColor(u"unknown"), 0u);
    SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
    EXPECT_EQ(SkinRegistry::GetTextColor(u"white"), 0xFFFFFFFFu);
    EXPECT_EQ(SkinRegistry::GetDefaultTextColorName(), u"textdefaultcolor");
    EXPECT_EQ(SkinRegistry::GetDefaultDisabledTextColorName(), u"textdefaultdisablecolor");
}

TEST(DpiScale, ScaleIntAndRect) {
    DpiScale& dpi = DpiScale::GetInstance();
    dpi.ResetForTesting();
    int32_t v = 3;
    EXPECT_EQ(dpi.ScaleInt(v), 3);  // off at start
    dpi.SetScale(150);
    EXPECT_EQ(dpi.ScaleInt(v), 3);
    dpi.SetEnabled(true);
    // 3 * 150 / 100 is 4.5, which is rounded up to 5.
    EXPECT_EQ(dpi.ScaleInt(v), 5);
    // The position and the size are scaled, not the far edges. Left 1 becomes 1.5 and rounds to 2,
    // the width of 3 becomes 4.5 and rounds to 5, so right is 2 + 5 = 7, whereas scaling the edge
    // 4 directly would give 6.
    Rect r(1, 1, 4, 4);
    dpi.ScaleRect(r);
    EXPECT_EQ(r, Rect(2, 2, 7, 7));
    dpi.ResetForTesting();
}

}  // namespace
}  // namespace ui
