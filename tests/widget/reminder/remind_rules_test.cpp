// The reminder pop-up's decisions as tables: the tab and visibility of ShowTab(-1), the badges,
// the remind-later minutes, the row buttons' statistics, the row order and the placement; and
// the 34 × 34 copy of a card icon, with real files.

#include "widget/reminder/remind_rules.h"
#include "widget/reminder/clockin_item.h"
#include "widget/reminder/resize_image_to_png_34.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "platform/image_codec.h"
#include "tests/support/test_env.h"

namespace remind {
namespace {

using V = Visibility;
using O = TabOption;

TEST(RemindRules, ShowTabDecidesOneRowPerBranch) {
    // The inputs are, in order, the to-do rows, the to-do badge, the cards, the badge of check-ins
    // left, whether the window is visible now, and whether the to-do tab is selected. The decision
    // names the page, the option to select (kNone leaves the selection alone), whether to redraw,
    // and the visibility.
    struct Case {
        const char* branch;
        TabInputs in;
        TabDecision out;
    };
    // The badge texts weigh as much as the row counts. {0, "0", 2, "3"} goes to the check-in tab,
    // but {0, "1", 1, "2"} goes to the to-do tab although it has no to-do rows, because its to-do
    // badge is not "0". The two rows that differ only in the visible flag both give kHide.
    const Case cases[] = {
        // 1: nothing at all: the empty page, hidden.
        {"empty", {0, u"0", 0, u"0", true, true}, {kPageEmpty, O::kNone, false, V::kHide}},
        // 2: no to-dos, check-ins left: the check-in tab, shown.
        {"cards only", {0, u"0", 2, u"3", false, true}, {kPageCards, O::kCards, false, V::kShow}},
        // 3: to-dos, no check-ins left: the to-do tab, shown.
        {"todos only", {2, u"2", 1, u"0", false, false}, {kPageTodo, O::kTodo, false, V::kShow}},
        // 4: both: the page of the selected option, redrawn, shown.
        {"both, todo tab", {2, u"2", 1, u"1", true, true}, {kPageTodo, O::kNone, true, V::kShow}},
        {"both, card tab", {2, u"2", 1, u"1", true, false}, {kPageCards, O::kNone, true, V::kShow}},
        // 5: no rows but a stale to-do badge: the to-do tab; hidden with no check-ins left...
        {"stale badge, hidden", {0, u"1", 0, u"0", false, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        {"stale badge, visible", {0, u"1", 0, u"0", true, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        // ...cards whose check-ins are all done...
        {"cards all done", {0, u"0", 3, u"0", true, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        // ...and shown while check-ins are left.
        {"stale badge, cards left", {0, u"1", 1, u"2", false, false}, {kPageTodo, O::kTodo, false, V::kShow}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideTab(c.in), c.out) << c.branch;
    }
}

// The limits sit at both ends: "0" hides the badge, "99" is the last count shown whole, and "100"
// becomes "99+" with the full number kept in the third field and the last flag set.
TEST(RemindRules, BadgesHideAtZeroAndCutLongCounts) {
    EXPECT_EQ(BadgeFor(u"0"), (BadgeLook{false, u"0", u"", false}));
    EXPECT_EQ(BadgeFor(u"7"), (BadgeLook{true, u"7", u"", false}));
    EXPECT_EQ(BadgeFor(u"99"), (BadgeLook{true, u"99", u"", false}));
    EXPECT_EQ(BadgeFor(u"100"), (BadgeLook{true, u"99+", u"100", true}));
}

TEST(RemindRules, LaterMinutesComeFromTheFirstSelectedOption) {
    // Builds the option list with one entry selected; -1 matches no index and so selects none.
    auto options = [](int selected, std::vector<std::u16string> ids = {u"5", u"15", u"30", u"60", u"120"}) {
        std::vector<LaterOption> out;
        for (size_t i = 0; i < ids.size(); ++i) out.push_back({static_cast<int>(i) == selected, ids[i]});
        return out;
    };
    // With nothing selected the answer is 5, the same as for the first option.
    EXPECT_EQ(PostponeMinutes(options(-1)), 5);
    EXPECT_EQ(PostponeMinutes(options(0)), 5);
    EXPECT_EQ(PostponeMinutes(options(2)), 30);
    EXPECT_EQ(PostponeMinutes(options(4)), 120);
    // The minutes are read from the option's id and not from its position, so an id of "45" gives
    // 45. An id that is no number gives 0, not the 5 used when nothing is selected.
    EXPECT_EQ(PostponeMinutes(options(1, {u"5", u"45", u"30", u"60", u"120"})), 45);
    EXPECT_EQ(PostponeMinutes(options(1, {u"5", u"x", u"30", u"60", u"120"})), 0);
    // Two selected (a skin without a group): the first in the order 0 to 4.
    std::vector<LaterOption> two = options(3);
    // Options 1 and 3 are now both selected, "15" and "60"; the lower index wins.
    two[1].selected = true;
    EXPECT_EQ(PostponeMinutes(two), 15);
}

// Reduces the statistics to their ids as std::string, so that the lists compare by content and in
// order.
std::vector<std::string> Ids(const std::vector<Statistic>& stats) {
    std::vector<std::string> out;
    for (const Statistic& s : stats) out.push_back(s.id);
    return out;
}

TEST(RemindRules, RowButtonsRecordTheirOwnStatisticThenTheGeneralOnes) {
    const std::string ticked = "330d49df-deea-46a1-88ea-5538598b8ab1";
    const std::string later = "bc7a98d0-2972-4b50-a819-6d5d32fa44f6";
    struct Case {
        std::u16string button;
        int minutes;
        std::vector<std::string> ids;
    };
    // The button's own id comes first, then the general one, then the remind-later one for that
    // button alone. 45 minutes has no id of its own, so just the two general ones remain, and a
    // button outside the three records nothing.
    const Case cases[] = {
        {kButtonComplete, 0, {"961794fc-8755-4bcc-8a19-152199160ab0", ticked}},
        {kButtonNoMore, 0, {"f389548b-e9f7-4ffd-be4c-79b228a09d3a", ticked}},
        {kButtonLater, 5, {"6fae4dd9-1b03-4f9b-83c2-cb32c1fa5ab3", ticked, later}},
        {kButtonLater, 15, {"7c41d660-54ed-4135-81e2-e495f1a70dc0", ticked, later}},
        {kButtonLater, 30, {"b68f60d0-df51-4b9e-84df-554b84a38433", ticked, later}},
        {kButtonLater, 60, {"d1a6ec7f-c309-4b5e-8726-8029b495cf50", ticked, later}},
        {kButtonLater, 120, {"e0c47f1e-64b0-4233-9f6c-5dcd962a4bc4", ticked, later}},
        {kButtonLater, 45, {ticked, later}},
        {u"btn_close", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(RowButtonStatistics(c.button, c.minutes)), c.ids) << c.minutes;
        // Whatever a row button records must count as an action. For "btn_close" the list is empty
        // and this loop does not run.
        for (const Statistic& s : RowButtonStatistics(c.button, c.minutes)) {
            EXPECT_TRUE(CountsAsAction(s.id)) << s.id;
        }
    }
    // Being shown and being closed untouched are the two that must not count as the user having
    // acted.
    EXPECT_FALSE(CountsAsAction(stat::kCloseWithoutAction.id));
    EXPECT_FALSE(CountsAsAction(stat::kShown.id));
    EXPECT_STREQ(stat::kCloseWithoutAction.id, "8ab649db-244b-43d9-ac05-6fbb465dbd6f");
    EXPECT_TRUE(CountsAsAction(stat::kClockinDone.id));
    EXPECT_TRUE(CountsAsAction(stat::kClockinLog.id));
}

// The times compare as text, which matches their order in time because they are zero-padded and of
// equal width. Equal times must give false, since std::sort requires a strict order.
TEST(RemindRules, LaterTimesComeFirst) {
    std::vector<std::u16string> times{u"08:00", u"10:00", u"09:00"};
    std::sort(times.begin(), times.end(), notice_row_before);
    EXPECT_EQ(times, (std::vector<std::u16string>{u"10:00", u"09:00", u"08:00"}));
    EXPECT_FALSE(notice_row_before(u"09:00", u"09:00"));
    EXPECT_TRUE(notice_row_before(u"2023-05-01 10:00", u"2023-05-01 09:00"));
}

TEST(RemindRules, TheCornerPlaceAndTheBottomLeftCornerRule) {
    const platform::Rect work{0, 0, 1920, 1040};
    const platform::Rect window{100, 100, 440, 540};  // 340 x 440
    // Inside the work area: the pop-up has no shadow margin that could hang beyond its edges.
    EXPECT_EQ(CornerPlace(window, work), (platform::Point{1920 - 340, 1040 - 440}));
    // The place is measured from the right and bottom edges, so the work area's top of 27 does not
    // shift it: the result is (1026, 328).
    EXPECT_EQ(CornerPlace(window, {0, 27, 1366, 768}), (platform::Point{1366 - 340, 768 - 440}));
    // 300 - 340 and 400 - 440 would both be -40; the place stops at the work area's top left
    // corner instead.
    EXPECT_EQ(CornerPlace(window, {0, 0, 300, 400}), (platform::Point{0, 0}));  // larger than the work area
    struct Case {
        platform::Rect window;
        bool inside;
    };
    // Only the point (left, bottom) is tested, with the right and bottom edges of the work area
    // excluded. A window at left 1919 passes although it reaches to 2259, while the place
    // CornerPlace itself gives, with its bottom at 1040, does not.
    const Case cases[] = {
        {{1580, 600, 1920, 1040}, false},  // at the corner: the bottom edge counts as outside
        {{100, 100, 440, 540}, true},
        {{0, 600, 340, 1039}, true},       // the last row and column inside
        {{0, 600, 340, 1040}, false},      // the bottom edge counts as outside
        {{1920, 100, 2260, 540}, false},   // the right edge counts as outside
        {{1919, 100, 2259, 540}, true},
        {{-1, 100, 339, 540}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CornerOnScreen(c.window, work), c.inside) << c.window.left << "," << c.window.bottom;
    }
}

TEST(RemindRules, Texts) {
    EXPECT_EQ(SelectAllText(2, 3), u"全选(2/3)");
    EXPECT_EQ(SelectAllText(0, 0), u"全选(0/0)");
    EXPECT_EQ(DateText(2026, 1, 5), u"2026/01/05");
}


// A finished card compares as if its tips had a "3" in front: "07:00" becomes "307:00" and falls
// behind a pending "20:00", because no hour begins with a 3. Among cards of the same state the
// tips decide, and then the creation time.
TEST(RemindRules, CardsGoPendingFirstThenByTipsThenLaterCreations) {
    const CardKey eight{true, "08:00", "100"};
    const CardKey twenty{true, "20:00", "100"};
    const CardKey seven_done{false, "07:00", "100"};
    std::vector<CardKey> cards{seven_done, twenty, eight};
    std::sort(cards.begin(), cards.end(), card_before);
    EXPECT_EQ(cards[0].tips, "08:00");
    EXPECT_EQ(cards[1].tips, "20:00");
    EXPECT_EQ(cards[2].tips, "07:00");
    // Equal tips: the later creation first; "0" tips sort before any time.
    EXPECT_TRUE(card_before({true, "08:00", "200"}, {true, "08:00", "100"}));
    EXPECT_FALSE(card_before({true, "08:00", "100"}, {true, "08:00", "200"}));
    EXPECT_TRUE(card_before({true, "0", "1"}, {true, "06:00", "1"}));
    EXPECT_TRUE(card_before({true, "0", "1"}, {false, "0", "1"}));  // "0" against "30"
    EXPECT_TRUE(card_before({false, "23:00", "1"}, {false, "23:30", "1"}));
}

// The Part's rule, one character at a time.
std::u16string FitOneByOne(const std::u16string& text, int max_width,
                           const std::function<int(const std::u16string&)>& measure) {
    if (measure(text) <= max_width) return text;
    const size_t paren = text.rfind(u'(');
    if (paren == std::u16string::npos) return text;
    // The dots go in before anything is cut, so the text first grows by three characters and the
    // cutting has to make up for them too.
    std::u16string out = text.substr(0, paren) + u"..." + text.substr(paren);
    // Index of the first dot. The loop removes the character just before it, so "abc(1/3)" turns
    // into "abc...(1/3)", "ab...(1/3)" and at the shortest "a...(1/3)". At index 1 it stops and
    // the first character stays; with the parenthesis at index 0 it does not run at all.
    size_t dots = paren;
    while (measure(out) > max_width && dots > 1) {
        out.erase(dots - 1, 1);
        --dots;
    }
    return out;
}

TEST(RemindRules, FitTitleCutsBeforeTheLastParenthesisAsOneByOneWouldInFewMeasurements) {
    // CJK 12 px, ASCII 7 px, "." 3 px.
    int measured = 0;
    // A made-up font that needs no window and counts its calls, so the test can check both the fit
    // and the number of measurements.
    const std::function<int(const std::u16string&)> measure = [&measured](const std::u16string& t) {
        ++measured;
        int w = 0;
        for (char16_t c : t) w += c == u'.' ? 3 : c < 0x80 ? 7 : 12;
        return w;
    };
    // Two CJK characters and five ASCII ones make 2 × 12 + 5 × 7 = 59 px, which fits and comes
    // back unchanged.
    EXPECT_EQ(FitTitle(u"跑步(1/3)", kTitleWidth, measure), u"跑步(1/3)");
    const std::u16string long_title = u"每天早上六点起床跑步五公里然后吃早饭(1/3)";
    const std::u16string fitted = FitTitle(long_title, kTitleWidth, measure);
    EXPECT_EQ(fitted.substr(fitted.size() - 8), u"...(1/3)");
    EXPECT_LE(measure(fitted), kTitleWidth);
    EXPECT_EQ(fitted, FitOneByOne(long_title, kTitleWidth, measure));
    // No "(": uncut however wide; the first character always stays.
    const std::u16string no_paren(40, u'长');
    EXPECT_EQ(FitTitle(no_paren, kTitleWidth, measure), no_paren);
    // The part from the parenthesis on is 32 × 7 = 224 px and is not shortened. The result is
    // therefore wider than the title allows, and still one character and the dots stand before it.
    EXPECT_EQ(FitTitle(u"长(" + std::u16string(30, u'1') + u")", kTitleWidth, measure).substr(0, 4), u"长...");
    // Nothing stands before the parenthesis here, so the dots open the text.
    EXPECT_EQ(FitTitle(u"(" + std::u16string(30, u'1') + u")", kTitleWidth, measure).substr(0, 4), u"...(");

    // A corpus against the one-by-one rule, and the measurements of a 1 MiB title.
    for (int n : {1, 2, 5, 12, 13, 20, 57, 300}) {
        for (const char16_t* tail : {u"(1/3)", u"(10/20)", u"(", u"a(b)c(2/2)"}) {
            const std::u16string text = std::u16string(n, n % 2 ? u'字' : u'w') + u"x" + tail;
            EXPECT_EQ(FitTitle(text, kTitleWidth, measure), FitOneByOne(text, kTitleWidth, measure)) << n;
        }
    }
    const std::u16string huge = std::u16string(1 << 19, u'字') + u"(1/3)";
    // The corpus above has raised the counter, so it starts again for this one call.
    measured = 0;
    const std::u16string cut = FitTitle(huge, kTitleWidth, measure);
    // There are 524,288 = 2^19 characters to choose a cut among, so halving the range takes about
    // 19 steps, whereas going one by one would take hundreds of thousands. This check has to come
    // before the next line, which measures once more.
    EXPECT_LE(measured, 24);
    EXPECT_LE(measure(cut), kTitleWidth);
}

TEST(RemindRules, DayKeysAndEpochTexts) {
    // Reading stops at the first character that is no digit, so "12ab" gives 12. Text without a
    // leading number and a number too large for 64 bits both give 0.
    EXPECT_EQ(ReadEpoch("1797036000"), 1797036000);
    EXPECT_EQ(ReadEpoch("-5"), -5);
    EXPECT_EQ(ReadEpoch("12ab"), 12);
    EXPECT_EQ(ReadEpoch("abc"), 0);
    EXPECT_EQ(ReadEpoch("99999999999999999999999"), 0);
    EXPECT_EQ(DayKey(1797036000), "2026-12-12");  // Asia/Shanghai
    // The last second of the day in Shanghai, 23:59:59. One second later the key changes, although
    // in UTC it is then still 16:00 on the 12th.
    EXPECT_EQ(DayKey(1797091199), "2026-12-12");
    EXPECT_EQ(DayKey(1797091200), "2026-12-13");
    // Times before 1970 or far beyond the usual years must still give a key of ten characters;
    // which day it names is left open.
    for (int64_t t : {int64_t{-1}, int64_t{0}, int64_t{40000000000}, INT64_MAX}) EXPECT_EQ(DayKey(t).size(), 10u) << t;
}
}  // namespace
}  // namespace remind

namespace {

namespace fs = std::filesystem;

// Writes a picture of one colour. The SOURCE operator replaces the pixels, alpha included, instead
// of blending onto them, so a half-transparent colour reaches the file as given.
bool WritePng(const fs::path& path, int w, int h, double r, double g, double b, double a) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Reads one pixel as a native 32-bit value with alpha in the top byte, so opaque red is
// 0xFFFF0000. The flush completes pending drawing before the memory is read, and the stride counts
// bytes, so the row is found before the cast to 32-bit pixels.
uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

std::u16string W(const fs::path& p) { return vbase::Utf8ToUtf16(p.string()); }

// Each test gets its own fixture object and so its own temporary directory; a copy left by one
// test cannot pass for an existing copy in another.
class Resize34Test : public ::testing::Test {
protected:
    kesto::test::TempDir dir_;
};

TEST_F(Resize34Test, AWideSourceIsSqueezedWholeIntoThirtyFourSquare) {
    ASSERT_TRUE(WritePng(dir_ / "12.png", 300, 100, 1, 0, 0, 1));
    EXPECT_TRUE(find_png_encoder());
    EXPECT_TRUE(resize_image_to_png_34(W(dir_ / "12.png"), W(dir_ / "12_34_34.png")));
    std::unique_ptr<platform::DecodedImage> copy = platform::DecodeImageFile((dir_ / "12_34_34.png").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width, 34);
    EXPECT_EQ(copy->height, 34);
    ASSERT_FALSE(copy->frames.empty());
    // The four corners show that the whole square is filled. Keeping the 3:1 shape would give a
    // strip about 11 pixels high and leave them blank.
    for (auto [x, y] : {std::pair{0, 0}, {33, 0}, {0, 33}, {33, 33}, {17, 17}}) {
        EXPECT_EQ(PixelAt(copy->frames[0], x, y), 0xFFFF0000u) << x << "," << y;
    }
}

TEST_F(Resize34Test, AlphaIsKept) {
    ASSERT_TRUE(WritePng(dir_ / "a.png", 64, 64, 0, 0, 1, 0.5));
    EXPECT_TRUE(resize_image_to_png_34(W(dir_ / "a.png"), W(dir_ / "a_34_34.png")));
    std::unique_ptr<platform::DecodedImage> copy = platform::DecodeImageFile((dir_ / "a_34_34.png").string());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->alpha);
    const uint32_t p = PixelAt(copy->frames[0], 10, 10);
    // An alpha of 0.5 is about 128 of 255; the tolerance of 2 allows for rounding in writing and
    // scaling.
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 2);
}

TEST_F(Resize34Test, AnExistingCopyStaysWhateverTheSourceShowsNow) {
    ASSERT_TRUE(WritePng(dir_ / "5.png", 40, 40, 1, 0, 0, 1));
    ASSERT_TRUE(resize_image_to_png_34(W(dir_ / "5.png"), W(dir_ / "5_34_34.png")));
    // The time is compared as well as the size, because a rewritten copy could happen to have the
    // same size.
    const auto stamp = fs::last_write_time(dir_ / "5_34_34.png");
    const auto size = fs::file_size(dir_ / "5_34_34.png");
    // The source turns from red to green, so a copy made again would differ from the first.
    ASSERT_TRUE(WritePng(dir_ / "5.png", 40, 40, 0, 1, 0, 1));
    // Even with no writer: the copy exists, so the answer is true and nothing is touched.
    EXPECT_TRUE(resize_image_to_png_34(W(dir_ / "5.png"), W(dir_ / "5_34_34.png"), [] { return false; }));
    EXPECT_EQ(fs::last_write_time(dir_ / "5_34_34.png"), stamp);
    EXPECT_EQ(fs::file_size(dir_ / "5_34_34.png"), size);
}

TEST_F(Resize34Test, SourcesThatAreNoPictureWriteNothingAndAnswerTrue) {
    { std::ofstream(dir_ / "text.png") << "not a picture"; }
    {
        // A PNG header claiming 100,000 × 100,000 pixels: refused before decoding.
        std::ofstream huge(dir_ / "huge.png", std::ios::binary);
        const unsigned char head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0x01, 0x86, 0xA0, 0, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
        // Written by length, since the header contains zero bytes. The stream closes at the end of
        // this block, so the file is complete before the loop reads it.
        huge.write(reinterpret_cast<const char*>(head), sizeof head);
    }
    for (const char* name : {"missing.png", "text.png", "huge.png"}) {
        const fs::path out = dir_ / (std::string(name) + "_34_34.png");
        // True covers a source that cannot be used; the missing output shows that nothing was made
        // of it. A missing PNG writer is what gives false, as the next test shows.
        EXPECT_TRUE(resize_image_to_png_34(W(dir_ / name), W(out))) << name;
        EXPECT_FALSE(fs::exists(out)) << name;
    }
}

TEST_F(Resize34Test, WithoutAPngWriterTheAnswerIsFalse) {
    ASSERT_TRUE(WritePng(dir_ / "1.png", 40, 40, 1, 0, 0, 1));
    // The source is a good picture and no copy exists yet, so the writer check alone decides the
    // answer.
    EXPECT_FALSE(resize_image_to_png_34(W(dir_ / "1.png"), W(dir_ / "1_34_34.png"), [] { return false; }));
    EXPECT_FALSE(fs::exists(dir_ / "1_34_34.png"));
}

TEST_F(Resize34Test, NamesNeedNotBeAscii) {
    const fs::path folder = dir_ / "图标 folder";
    fs::create_directories(folder);
    ASSERT_TRUE(WritePng(folder / "打卡.png", 50, 20, 0, 1, 0, 1));
    // The names pass through UTF-16 on the way in, and the copy is then opened by its narrow path,
    // so both forms must lead to the same file.
    EXPECT_TRUE(resize_image_to_png_34(W(folder / "打卡.png"), W(folder / "打卡_34_34.png")));
    std::unique_ptr<platform::DecodedImage> copy = platform::DecodeImageFile((folder / "打卡_34_34.png").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width, 34);
}

}  // namespace
