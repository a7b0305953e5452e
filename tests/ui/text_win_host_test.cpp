/*
 * Checks the windowed text host between a fake owner and a real text engine. The fixture makes
 * hosts on FakeOwner, and each test either calls the host's callbacks directly or sends the engine
 * messages that lead to them, then reads the effect from the owner's fields. Fonts and colours
 * come from the static SkinRegistry, and the platform is a fake backend for the life of the
 * fixture. Owner fields that a host reads while it is being made must be set before Make.
 */
#include "ui/text_win_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "ui/skin_registry.h"
#include "ui/text_services.h"

namespace ui {
namespace {

using platform::LParam;

// The part of a rich edit the host uses, as plain fields.
class FakeOwner : public TextHostOwner {
public:
    platform::WindowHandle GetTextHostWindow() override { return window; }
    DrawTarget* GetTextHostPaintDC() override { return nullptr; }
    bool IsTextHostWindowLayered() override { return layered; }
    void SetTextHostWindowMouseCaptured(bool captured) override { mouse_captured = captured; }
    Point GetTextHostScrollOffset() override { return scroll_offset; }
    void RelayoutTextHostOwner() override { ++relayouts; }
    void SetTextHostFocus() override { ++focus_requests; }
    // Having an entry in bars is what makes a bar exist, even when its range is 0.
    bool HasTextHostScrollBar(int32_t bar) override { return bars.count(bar) != 0; }
    // Indexing adds a missing entry, so a host that asks for the range of a bar without checking
    // HasTextHostScrollBar would make that bar appear. The scroll test's count of SB_HORZ entries
    // would then show it.
    int64_t GetTextHostScrollRange(int32_t bar) override { return bars[bar]; }
    void SetTextHostScrollRange(int32_t bar, int64_t range) override { bars[bar] = range; }
    void SetTextHostScrollPos(int32_t bar, int64_t position) override { positions[bar] = position; }
    std::u16string GetTextHostFontId() override { return font_id; }
    std::u16string GetTextHostColorName() override { return color_name; }
    bool IsTextHostRichText() override { return rich; }
    uint32_t GetTextHostLimit() override { return 32767; }
    int32_t GetTextHostVerticalAlign() override { return vertical_align; }
    void SetTextHostCaretPos(Point p) override { caret = p; }
    void SetTextHostCaretSize(Size s) override { caret_size = s; }
    // Keeps the whole sequence of calls; the last element is the current state.
    void ShowCaret(bool show) override { caret_shown.push_back(show); }
    std::u16string GetSelText() override { return sel_text; }
    void SetTimer(uint32_t id, uint32_t ms) override { timers[id] = ms; }
    void KillTimer(uint32_t id) override { timers.erase(id); }
    void OnTxNotify(uint32_t code, void*) override { notifications.push_back(code); }

    platform::WindowHandle window;
    bool layered = false;
    bool mouse_captured = false;
    Point scroll_offset;
    int relayouts = 0;
    int focus_requests = 0;
    std::map<int32_t, int64_t> bars;  // the bars the owner has, with their ranges
    std::map<int32_t, int64_t> positions;
    std::u16string font_id;
    std::u16string color_name;
    bool rich = false;
    int32_t vertical_align = 0;
    Point caret;
    Size caret_size;
    std::vector<bool> caret_shown;
    std::u16string sel_text;
    std::map<uint32_t, uint32_t> timers;
    std::vector<uint32_t> notifications;
};

// Owns the hosts that the tests make. TearDown runs before the members are destroyed, so the hosts
// are released while the owner and the fake platform they refer to still exist.
class TextWinHostTest : public ::testing::Test {
protected:
    // The registry is static and outlasts a test, so it is reset on both sides: a font or colour
    // added by one test must not be found by the next.
    void SetUp() override { SkinRegistry::ResetForTesting(); }
    void TearDown() override {
        // One Release for each recorded host, matching the single reference it was created with. A
        // test that takes more references must give them back itself.
        for (CTxtWinHost* h : hosts_) h->Release();
        SkinRegistry::ResetForTesting();
    }
    CTxtWinHost* Make(uint32_t style, std::u16string text = u"") {
        TextHostCreateParams params{style, std::move(text)};
        CTxtWinHost* h = CTxtWinHost::Create(&owner_, &params);
        // A failed creation is not recorded, so TearDown never meets a null pointer; the caller
        // still gets the null to check.
        if (h) hosts_.push_back(h);
        return h;
    }
    static uint32_t Bits(CTxtWinHost* h) {
        uint32_t bits = 0;
        // A mask of all ones asks for every property bit at once.
        h->TxGetPropertyBits(~0u, &bits);
        return bits;
    }
    static const CHARFORMAT2W& Format(CTxtWinHost* h) {
        const CHARFORMAT2W* f = nullptr;
        h->TxGetCharFormat(&f);
        return *f;
    }

    platform::ScopedFakeBackend fake_;
    FakeOwner owner_;
    std::vector<CTxtWinHost*> hosts_;
};

// Compares the complete set of bits, so an extra bit fails as well as a missing one. Word wrap is
// on unless ES_AUTOHSCROLL or WS_HSCROLL is given, and hiding the selection is on unless
// ES_NOHIDESEL is given.
TEST_F(TextWinHostTest, PropertyBitsFollowTheStyle) {
    using platform::WS_HSCROLL;
    using platform::WS_VSCROLL;
    struct {
        uint32_t style;
        uint32_t bits;
    } cases[] = {
        {ES_MULTILINE, TXTBIT_MULTILINE | TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP},
        {0, TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP},  // single line still wraps
        {ES_AUTOHSCROLL, TXTBIT_HIDESELECTION},
        {ES_MULTILINE | WS_HSCROLL, TXTBIT_MULTILINE | TXTBIT_HIDESELECTION},
        {ES_MULTILINE | WS_VSCROLL, TXTBIT_MULTILINE | TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP},
        {ES_NOHIDESEL | ES_READONLY | ES_PASSWORD,
         TXTBIT_READONLY | TXTBIT_USEPASSWORD | TXTBIT_WORDWRAP},
    };
    for (const auto& c : cases) {
        CTxtWinHost* h = Make(c.style);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Bits(h), c.bits) << std::hex << c.style;
        uint32_t masked = 0;
        // The same question with a narrow mask must return just that bit: 0 for ES_AUTOHSCROLL,
        // although hiding the selection is set there.
        h->TxGetPropertyBits(TXTBIT_WORDWRAP, &masked);
        EXPECT_EQ(masked, c.bits & TXTBIT_WORDWRAP);
    }
    // Without a creation record: multi-line, no word wrap; the owner's rich-text flag.
    owner_.rich = true;
    // Make always passes a record, so this host is created directly and has to be added to hosts_
    // by hand to be released.
    CTxtWinHost* plain = CTxtWinHost::Create(&owner_, nullptr);
    ASSERT_NE(plain, nullptr);
    hosts_.push_back(plain);
    EXPECT_EQ(Bits(plain), TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_HIDESELECTION);

    uint32_t bars = 0;
    // Only the scroll bar bits of the style come back; ES_MULTILINE and ES_READONLY are filtered
    // out.
    Make(ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL | ES_READONLY)->TxGetScrollBars(&bars);
    EXPECT_EQ(bars, WS_VSCROLL | ES_AUTOVSCROLL);
}

// Centring wins when a style asks for both centre and right. The structure size and first tab stop
// are the same for every alignment.
TEST_F(TextWinHostTest, AlignmentFromTheStyle) {
    const PARAFORMAT2* pf = nullptr;
    struct {
        uint32_t style;
        uint16_t align;
    } cases[] = {{0, PFA_LEFT}, {ES_CENTER, PFA_CENTER}, {ES_RIGHT, PFA_RIGHT},
                 {ES_CENTER | ES_RIGHT, PFA_CENTER}};
    for (const auto& c : cases) {
        Make(c.style)->TxGetParaFormat(&pf);
        EXPECT_EQ(pf->wAlignment, c.align);
        EXPECT_EQ(pf->cbSize, 188u);
        EXPECT_EQ(pf->rgxTabs[0], 720);
    }
}

TEST_F(TextWinHostTest, ScrollRangesAndRelayout) {
    // A range of 0 gives the owner a vertical bar that exists but is inactive.
    owner_.bars[SB_VERT] = 0;
    CTxtWinHost* h = Make(ES_MULTILINE);
    h->SetClientRect(Rect(0, 0, 100, 120));
    // Later checks are relative to this count, so layouts caused by the setup do not matter.
    const int before = owner_.relayouts;
    // The text height of 100 fits in the client height of 120, so nothing is left to scroll and
    // the range stays 0 without a new layout.
    h->TxSetScrollRange(SB_VERT, 0, 100, true);
    EXPECT_EQ(owner_.bars[SB_VERT], 0);
    EXPECT_EQ(owner_.relayouts, before);

    h->SetClientRect(Rect(0, 0, 100, 80));
    // The owner gets the part that does not fit, 100 - 80 = 20. Going from 0 to 20 turns the bar
    // on, which is why a layout follows.
    h->TxSetScrollRange(SB_VERT, 0, 100, true);
    EXPECT_EQ(owner_.bars[SB_VERT], 20);
    EXPECT_EQ(owner_.relayouts, before + 1) << "the bar was inactive";
    // 110 - 80 = 30 only changes the range of a bar that is already active, so no further layout
    // is needed.
    h->TxSetScrollRange(SB_VERT, 0, 110, true);
    EXPECT_EQ(owner_.bars[SB_VERT], 30);
    EXPECT_EQ(owner_.relayouts, before + 1);

    // A bar the owner lacks, or another bar id: nothing.
    h->TxSetScrollRange(SB_HORZ, 0, 500, true);
    h->TxSetScrollRange(SB_BOTH, 0, 500, true);
    EXPECT_EQ(owner_.bars.count(SB_HORZ), 0u);
    h->TxSetScrollPos(SB_VERT, 7, true);
    h->TxSetScrollPos(SB_HORZ, 9, true);
    EXPECT_EQ(owner_.positions[SB_VERT], 7);
    EXPECT_EQ(owner_.positions.count(SB_HORZ), 0u);

    owner_.bars[SB_HORZ] = 15;
    // Enabling keeps the ranges as they are; only disabling sets them to 0. Unlike
    // TxSetScrollRange, this call accepts SB_BOTH for the two bars.
    h->TxEnableScrollBar(SB_BOTH, ESB_ENABLE_BOTH);
    EXPECT_EQ(owner_.bars[SB_VERT], 30);
    EXPECT_EQ(owner_.bars[SB_HORZ], 15);
    EXPECT_EQ(owner_.relayouts, before + 2) << "re-laid out all the same";
    // Disabling one bar leaves the other's range alone, so SB_HORZ keeps 15 until the call with
    // SB_BOTH.
    h->TxEnableScrollBar(SB_VERT, ESB_DISABLE_BOTH);
    EXPECT_EQ(owner_.bars[SB_VERT], 0);
    EXPECT_EQ(owner_.bars[SB_HORZ], 15);
    h->TxEnableScrollBar(SB_BOTH, ESB_DISABLE_BOTH);
    EXPECT_EQ(owner_.bars[SB_HORZ], 0);
}

TEST_F(TextWinHostTest, FontsAndColours) {
    SkinRegistry::AddFont(u"bold14", u"system", 14, true, false, true, false);
    // The registry's colour has alpha on top and red in bits 16 to 23, while the character format
    // wants red in the lowest byte. 0xFFFF0000 therefore becomes 0x000000FF, with the alpha
    // dropped.
    SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
    owner_.font_id = u"bold14";
    owner_.color_name = u"red";
    CTxtWinHost* h = Make(ES_MULTILINE);
    EXPECT_EQ(Format(h).cbSize, 116u);
    // 14 pixels at 96 DPI are 14 * 1440 / 96 = 210 twips.
    EXPECT_EQ(Format(h).yHeight, 210);
    EXPECT_EQ(Format(h).dwEffects, CFE_BOLD | CFE_ITALIC);
    EXPECT_EQ(Format(h).crTextColor, 0x000000FFu);

    FontInfo font;
    font.size = 16;
    font.face_name = u"Arial";
    // 600 is still regular and 700 is bold. The closing 400 comes after two bold weights to show
    // that the effect is also taken away again.
    struct {
        int32_t weight;
        uint32_t effects;
    } weights[] = {{600, 0}, {700, CFE_BOLD}, {1100, CFE_BOLD}, {400, 0}};
    for (const auto& w : weights) {
        font.weight = w.weight;
        h->SetFont(&font);
        EXPECT_EQ(Format(h).dwEffects, w.effects) << w.weight;
        EXPECT_EQ(Format(h).yHeight, 240) << "lfHeight -16 at 96 DPI";
    }
    EXPECT_EQ(std::u16string(Format(h).szFaceName), u"Arial");
    EXPECT_EQ(Format(h).crTextColor, 0x000000FFu) << "a font leaves the colour";
    // A null font is accepted, and the height afterwards still reads 240.
    h->SetFont(nullptr);
    EXPECT_EQ(Format(h).yHeight, 240);
}

TEST_F(TextWinHostTest, ExtentAndControlRect) {
    CTxtWinHost* h = Make(ES_MULTILINE, u"one line");
    h->SetClientRect(Rect(10, 20, 106, 68));
    Size extent;
    h->TxGetExtent(&extent);
    // 96 by 48 pixels are 1 by 0.5 inch at 96 DPI, and an inch is 2540 units of 0.01 mm. Only the
    // size counts, not the rectangle's position at (10, 20).
    EXPECT_EQ(extent, (Size{2540, 1270}));

    // Centre and bottom alignment of a natural height of 30 in 101.
    const Rect client(0, 0, 200, 101);
    EXPECT_EQ(CTxtWinHost::AlignRect(client, 0, 30).top, 0);
    // (101 - 30) / 2 is 35.5, and integer division drops the half.
    EXPECT_EQ(CTxtWinHost::AlignRect(client, 1, 30).top, 35);
    EXPECT_EQ(CTxtWinHost::AlignRect(client, 2, 30).top, 71);
    // The rectangle is moved, not cut: both edges go down by 101 - 30 = 71, so the bottom becomes
    // 101 + 71 = 172 and the height stays 101.
    EXPECT_EQ(CTxtWinHost::AlignRect(client, 2, 30).bottom, 172);
    // (101 - 121) / 2 = -10, so the overflow is shared between top and bottom.
    EXPECT_EQ(CTxtWinHost::AlignRect(client, 1, 121).top, -10) << "a taller text moves up";

    // The same through the engine's natural height.
    h->SetClientRect(Rect(0, 0, 200, 101));
    // The engine is asked at the client width of 200, so that its height matches the one the host
    // works with. The expected values are computed from it and do not depend on font metrics.
    int32_t width = 200, natural = 0;
    h->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr,
                                           TXTNS_FITTOCONTENT, nullptr, &width, &natural);
    owner_.vertical_align = 1;
    Rect rect;
    h->TxGetClientRect(&rect);
    EXPECT_EQ(rect.top, (101 - natural) / 2);
    // Changing the owner's field is enough; the host reads the alignment again on the next
    // TxGetClientRect.
    owner_.vertical_align = 2;
    h->TxGetClientRect(&rect);
    EXPECT_EQ(rect.top, 101 - natural);
}

TEST_F(TextWinHostTest, ReferencesAndInterfaces) {
    TextHostCreateParams params;
    // Created without Make because this test releases the last reference itself, and TearDown
    // would otherwise release a freed host.
    CTxtWinHost* h = CTxtWinHost::Create(&owner_, &params);
    ASSERT_NE(h, nullptr);
    // Starts as a non-null value, so the check below proves that a refused query clears the
    // output.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(h->QueryInterface(IID_ITextServices, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h->QueryInterface(IID_ITextHost, &out), S_OK);
    EXPECT_EQ(out, static_cast<ITextHost*>(h));
    EXPECT_EQ(h->QueryInterface(IID_IUnknown, &out), S_OK);
    // One reference from creation and one from each of the two successful queries make three, so
    // the releases count down 2, 1, 0. The refused query added none.
    EXPECT_EQ(h->Release(), 2u);
    EXPECT_EQ(h->Release(), 1u);
    EXPECT_EQ(h->Release(), 0u);  // deactivates and frees the engine and the host (ASan)

    // Host creation must return null when the engine cannot be made. The switch is static, so it
    // is turned off again before other tests create engines.
    TextServices::SetRefuseCreationForTesting(true);
    EXPECT_EQ(CTxtWinHost::Create(&owner_, &params), nullptr);
    TextServices::SetRefuseCreationForTesting(false);
}

TEST_F(TextWinHostTest, NotificationsReachTheOwner) {
    CTxtWinHost* h = Make(ES_MULTILINE, u"start");
    h->SetClientRect(Rect(5, 5, 205, 25));
    TextServices* s = h->GetTextServices();
    // The engine reports only the events in its mask, so this has to come before the text is set.
    s->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_REQUESTRESIZE, nullptr);
    s->TxSetText(u"one\ntwo\nthree");
    int32_t width = 200, natural = 0;
    s->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr, TXTNS_FITTOCONTENT, nullptr,
                        &width, &natural);
    // The resize request sets the client rectangle to the text's height.
    EXPECT_EQ(h->GetClientRect(), Rect(5, 5, 205, 5 + natural));
    // Looks for each code anywhere in the list, because other notifications may arrive and the
    // order is not part of this test.
    EXPECT_NE(std::find(owner_.notifications.begin(), owner_.notifications.end(), EN_CHANGE),
              owner_.notifications.end());
    EXPECT_NE(std::find(owner_.notifications.begin(), owner_.notifications.end(),
                        EN_REQUESTRESIZE),
              owner_.notifications.end());
}

TEST_F(TextWinHostTest, CaretTimersCaptureCursorAndInvalidation) {
    platform::WindowClass c;
    c.name = u"TextWinHostTest";
    c.procedure = platform::DefWindowProc;
    platform::RegisterClass(c);
    // Capture and invalidation work on a window, so the owner gets one from the fake platform
    // before the host is made.
    owner_.window = platform::CreateWindowEx(0, u"TextWinHostTest", u"", platform::WS_VISIBLE, 0,
                                             0, 300, 200, platform::WindowHandle(), nullptr);
    CTxtWinHost* h = Make(ES_MULTILINE, u"text");
    h->SetClientRect(Rect(10, 10, 210, 110));
    TextServices* s = h->GetTextServices();

    s->TxSendMessage(platform::WM_SETFOCUS, 0, 0, nullptr);
    // With no scroll offset the caret starts at the client rectangle's own corner, so the position
    // is in window coordinates.
    EXPECT_EQ(owner_.caret, (Point{10, 10}));
    EXPECT_GT(owner_.caret_size.cy, 0);
    ASSERT_FALSE(owner_.caret_shown.empty());
    EXPECT_TRUE(owner_.caret_shown.back());
    // The owner reports a selection from here on, so the next caret move must end with a hidden
    // caret.
    owner_.sel_text = u"x";
    h->TxSetCaretPos(12, 10);
    EXPECT_FALSE(owner_.caret_shown.back()) << "no caret over a selection";

    h->TxSetTimer(1, 100);
    EXPECT_EQ(owner_.timers[1], 100u);
    // The host keeps its own flag beside the owner's timer, and the two must change together in
    // both directions.
    EXPECT_TRUE(h->GetHostFlags() & CTxtWinHost::kTimerRunning);
    h->TxKillTimer(1);
    EXPECT_TRUE(owner_.timers.empty());
    EXPECT_FALSE(h->GetHostFlags() & CTxtWinHost::kTimerRunning);

    h->TxSetCapture(true);
    EXPECT_TRUE(owner_.mouse_captured);
    // Capture shows in three places: the owner's field, the platform's capture window and the
    // host's flag.
    EXPECT_EQ(platform::GetCapture(), owner_.window);
    h->TxSetCapture(false);
    EXPECT_FALSE(owner_.mouse_captured);
    EXPECT_FALSE(h->GetHostFlags() & CTxtWinHost::kMouseCaptured);

    s->TxSendMessage(platform::WM_SETFOCUS, 0, 0, nullptr);
    h->TxSetFocus();
    // A count of 1 comes from TxSetFocus alone: the two WM_SETFOCUS messages must not send a
    // request back to the owner.
    EXPECT_EQ(owner_.focus_requests, 1);

    // (5, 5) lies outside the client rectangle that begins at (10, 10), so the cursor is left to
    // others; (50, 50) lies inside.
    EXPECT_FALSE(h->DoSetCursor(Point{5, 5}));
    EXPECT_TRUE(h->DoSetCursor(Point{50, 50}));

    // Invalidation takes off the scroll offset.
    platform::ValidateRect(owner_.window, nullptr);
    owner_.scroll_offset = Point{0, 30};
    const Rect part(20, 40, 60, 70);
    h->TxInvalidateRect(&part, false);
    platform::Rect damage;
    ASSERT_TRUE(platform::GetUpdateRect(owner_.window, &damage, false));
    // With an offset of 30, the rows 40 to 70 become 10 to 40. The horizontal offset is 0, so the
    // left edge stays at 20.
    EXPECT_EQ(damage.top, 10);
    EXPECT_EQ(damage.bottom, 40);
    EXPECT_EQ(damage.left, 20);
    platform::DestroyWindow(owner_.window);
}

}  // namespace
}  // namespace ui
