/*
 * Drives the text engine as an edit control's host would: by window messages for keys, characters,
 * mouse and scrolling, and by direct calls for setting text, drawing and property changes. A fake
 * host supplies the settings the engine asks for and records what it reports back, such as caret,
 * scroll positions, timers and notifications. The fixture adds a fake window whose key state tells
 * the engine which modifiers are held. The later tests draw into a cairo image and compare pixels.
 * Positions in the text are counted in UTF-16 units throughout.
 */
#include "ui/text_services.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/keys.h"
#include "platform/window/window.h"
#include "tests/ui/text_test_host.h"
#include "ui/draw_target.h"

namespace ui {
namespace {

using platform::LParam;
using platform::WParam;
using test::FakeTextHost;

// These go to the fake display, which takes X11 keysyms, while the engine is sent virtual key
// codes such as VK_LEFT.
constexpr uint32_t kShiftKeysym = 0xffe1;
constexpr uint32_t kControlKeysym = 0xffe3;

// One input to the engine: a key (with modifiers held through the window layer's key state),
// a character, or a run of characters.
struct Step {
    enum Kind { kKey, kChars } kind = kKey;
    int32_t key = 0;
    bool shift = false;
    bool ctrl = false;
    // Used only by kChars steps, which in turn ignore the key and the modifiers.
    std::u16string chars;
};

Step Key(int32_t vk) { return Step{Step::kKey, vk, false, false, {}}; }
Step ShiftKey(int32_t vk) { return Step{Step::kKey, vk, true, false, {}}; }
Step CtrlKey(int32_t vk) { return Step{Step::kKey, vk, false, true, {}}; }
Step CtrlShiftKey(int32_t vk) { return Step{Step::kKey, vk, true, true, {}}; }
Step Type(std::u16string s) { return Step{Step::kChars, 0, false, false, std::move(s)}; }

class TextServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::WindowClass c;
        c.name = u"TextServicesTest";
        c.procedure = platform::DefWindowProc;
        platform::RegisterClass(c);
        // The window only gives the fake key events a target; the engine's messages go through the
        // host.
        window_ = platform::CreateWindowEx(0, u"TextServicesTest", u"", 0, 0, 0, 100, 100,
                                           platform::WindowHandle(), nullptr);
        ASSERT_TRUE(window_.id != 0);
    }
    void TearDown() override {
        host_.Drop();
        platform::DestroyWindow(window_);
    }

    // Makes an engine on the host with the given text. Host settings that the engine should start
    // with, such as property_bits or max_length, have to be assigned before this call.
    TextServices* Start(std::u16string text = u"", uint32_t mask = ENM_CHANGE) {
        TextServices* s = host_.Start();
        EXPECT_NE(s, nullptr);
        s->TxSetText(text);
        host_.Send(EM_SETEVENTMASK, 0, mask);
        // Dropped so that the counts in a test begin after the set-up.
        host_.notifications.clear();
        return s;
    }

    // The modifiers given with each event are those held before it, as the display reports.
    void Hold(bool shift, bool ctrl) {
        // Shift goes down first and has no modifier yet; Control then reports Shift as held.
        // Free() undoes this in reverse, so the release of Control still carries both.
        if (shift) fake_.KeyDown(window_, kShiftKeysym);
        if (ctrl) fake_.KeyDown(window_, kControlKeysym, shift ? platform::kModShift : 0);
    }
    void Free(bool shift, bool ctrl) {
        const uint32_t held = (shift ? platform::kModShift : 0);
        if (ctrl) fake_.KeyUp(window_, kControlKeysym, held | platform::kModControl);
        if (shift) fake_.KeyUp(window_, kShiftKeysym, platform::kModShift);
    }
    void Run(const Step& step) {
        if (step.kind == Step::kChars) {
            // The text goes out one UTF-16 unit at a time, so a character outside the basic plane
            // reaches the engine as two messages.
            for (char16_t c : step.chars) host_.Send(platform::WM_CHAR, c, 1);
            return;
        }
        Hold(step.shift, step.ctrl);
        // Only the key-down is sent, with no character after it. Shortcuts such as Ctrl+A must
        // therefore work from the key alone, and the modifiers must be held while it is handled.
        host_.Send(platform::WM_KEYDOWN, static_cast<WParam>(step.key), 0);
        Free(step.shift, step.ctrl);
    }
    void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) Run(s);
    }
    // Packs a point as mouse messages carry it, with y in the upper 16 bits and x in the lower.
    // The masks keep a negative coordinate within its own half. Pt(5, 80) is 80 * 65536 + 5 =
    // 5242885.
    static LParam Pt(int x, int y) {
        return static_cast<LParam>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
    }

    // Declared before the host and the window handle, so the backend is destroyed after them.
    platform::ScopedFakeBackend fake_;
    platform::WindowHandle window_;
    FakeTextHost host_;
};

// The anchor may lie behind the caret, while the wanted range is ordered. want_changes counts the
// EN_CHANGE notifications caused by the steps, undo and redo included.
struct EditCase {
    const char* name;
    std::u16string text;
    int32_t anchor, caret;
    std::vector<Step> steps;
    std::u16string want_text;
    int32_t want_min, want_max;
    int want_changes;
};

TEST_F(TextServicesTest, EditingTable) {
    using namespace platform;
    // An emoji and "\r\n" take two units but move and delete as one: in "a\U0001F600b" a backspace
    // at 3 leaves the caret at 1. Typing an emoji still counts as two changes, since its halves
    // arrive apart. A typing run is undone in one step, so "abc" and Ctrl+Z make 3 + 1 = 4
    // changes, and Ctrl+Y makes a fifth.
    const std::vector<EditCase> cases = {
        {"type at end", u"ab", 2, 2, {Type(u"c")}, u"abc", 3, 3, 1},
        {"type in middle", u"ac", 1, 1, {Type(u"b")}, u"abc", 2, 2, 1},
        {"type over selection", u"hello", 1, 4, {Type(u"X")}, u"hXo", 2, 2, 1},
        {"backspace at start", u"ab", 0, 0, {Key(VK_BACK)}, u"ab", 0, 0, 0},
        {"backspace at end", u"ab", 2, 2, {Key(VK_BACK)}, u"a", 1, 1, 1},
        {"delete at end", u"ab", 2, 2, {Key(VK_DELETE)}, u"ab", 2, 2, 0},
        {"delete at start", u"ab", 0, 0, {Key(VK_DELETE)}, u"b", 0, 0, 1},
        {"backspace over selection", u"hello", 1, 4, {Key(VK_BACK)}, u"ho", 1, 1, 1},
        {"delete over reversed selection", u"hello", 4, 1, {Key(VK_DELETE)}, u"ho", 1, 1, 1},
        {"backspace deletes an emoji whole", u"a\U0001F600b", 3, 3, {Key(VK_BACK)}, u"ab", 1, 1, 1},
        {"delete deletes an emoji whole", u"a\U0001F600b", 1, 1, {Key(VK_DELETE)}, u"ab", 1, 1, 1},
        {"left steps over an emoji", u"a\U0001F600b", 3, 3, {Key(VK_LEFT)}, u"a\U0001F600b", 1, 1, 0},
        {"right steps over an emoji", u"a\U0001F600b", 1, 1, {Key(VK_RIGHT)}, u"a\U0001F600b", 3, 3, 0},
        {"backspace deletes CRLF whole", u"a\r\nb", 3, 3, {Key(VK_BACK)}, u"ab", 1, 1, 1},
        {"left steps over CRLF", u"a\r\nb", 3, 3, {Key(VK_LEFT)}, u"a\r\nb", 1, 1, 0},
        {"shift+right twice", u"abc", 0, 0, {ShiftKey(VK_RIGHT), ShiftKey(VK_RIGHT)}, u"abc", 0, 2, 0},
        {"shift+left shrinks", u"abc", 0, 2, {ShiftKey(VK_LEFT)}, u"abc", 0, 1, 0},
        {"left collapses a selection", u"abc", 1, 3, {Key(VK_LEFT)}, u"abc", 1, 1, 0},
        {"right collapses a selection", u"abc", 1, 3, {Key(VK_RIGHT)}, u"abc", 3, 3, 0},
        {"ctrl+right to next word", u"hello world", 0, 0, {CtrlKey(VK_RIGHT)}, u"hello world", 6, 6, 0},
        {"ctrl+left to word start", u"hello world", 11, 11, {CtrlKey(VK_LEFT)}, u"hello world", 6, 6, 0},
        {"ctrl+shift+right selects a word", u"hello world", 0, 0, {CtrlShiftKey(VK_RIGHT)}, u"hello world", 0, 6, 0},
        {"ctrl+backspace deletes a word", u"hello world", 11, 11, {CtrlKey(VK_BACK)}, u"hello ", 6, 6, 1},
        {"ctrl+delete deletes a word", u"hello world", 0, 0, {CtrlKey(VK_DELETE)}, u"world", 0, 0, 1},
        {"enter breaks the line", u"ab", 1, 1, {Type(u"\r")}, u"a\nb", 2, 2, 1},
        {"control characters ignored", u"ab", 1, 1, {Type(u"\x01\x08\x1b\x7f")}, u"ab", 1, 1, 0},
        {"tab inserted", u"ab", 1, 1, {Type(u"\t")}, u"a\tb", 2, 2, 1},
        {"surrogate halves typed apart", u"ab", 1, 1, {Type(u"\U0001F600")}, u"a\U0001F600b", 3, 3, 2},
        {"ctrl+a selects all", u"abc", 1, 1, {CtrlKey('A')}, u"abc", 0, 3, 0},
        {"home and end on one line", u"abc", 1, 1, {Key(VK_END), ShiftKey(VK_HOME)}, u"abc", 0, 3, 0},
        {"undo a typing run", u"", 0, 0, {Type(u"abc"), CtrlKey('Z')}, u"", 0, 0, 4},
        {"redo a typing run", u"", 0, 0, {Type(u"abc"), CtrlKey('Z'), CtrlKey('Y')}, u"abc", 3, 3, 5},
        {"undo a deletion", u"hello", 1, 4, {Key(VK_DELETE), CtrlKey('Z')}, u"hello", 1, 4, 2},
        {"a caret move ends a typing run", u"", 0, 0,
         {Type(u"ab"), Key(VK_LEFT), Key(VK_RIGHT), Type(u"c"), CtrlKey('Z')}, u"ab", 2, 2, 4},
        {"up and down at the edges", u"ab\ncd", 1, 1, {Key(VK_DOWN), Key(VK_DOWN)}, u"ab\ncd", 5, 5, 0},
        {"up keeps the column", u"ab\ncd", 4, 4, {Key(VK_UP)}, u"ab\ncd", 1, 1, 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.text);
        // Set after the text, as the positions refer to it.
        host_.SetSel(c.anchor, c.caret);
        Run(c.steps);
        EXPECT_EQ(host_.Text(), c.want_text);
        EXPECT_EQ(host_.Sel().cpMin, c.want_min);
        EXPECT_EQ(host_.Sel().cpMax, c.want_max);
        EXPECT_EQ(host_.Count(EN_CHANGE), c.want_changes);
    }
}

TEST_F(TextServicesTest, CtrlArrowsFollowPangoWordsInCjk) {
    // Pango's boundaries: a run of ideographs is one word, as a Latin word is.
    Start(u"中文 text");
    host_.SetSel(0, 0);
    std::vector<int32_t> stops;
    for (int i = 0; i < 5; ++i) {
        Run(CtrlKey(platform::VK_RIGHT));
        stops.push_back(host_.Sel().cpMax);
    }
    // The space belongs to the word before it, so the first stop is 3, where "text" begins. The
    // next is the end at 7, and further presses stay there.
    EXPECT_EQ(stops, (std::vector<int32_t>{3, 7, 7, 7, 7}));
    Run(CtrlKey(platform::VK_LEFT));
    EXPECT_EQ(host_.Sel().cpMax, 3);
    Run(CtrlKey(platform::VK_LEFT));
    EXPECT_EQ(host_.Sel().cpMax, 0);
    Start(u"日本語の文章です。次");
    host_.SetSel(0, 0);
    Run(CtrlKey(platform::VK_RIGHT));
    // Where the first word ends depends on Pango's word data, so the test only asks for a stop
    // inside the ten characters.
    const int32_t first = host_.Sel().cpMax;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 10);
    // Going back with Shift held selects exactly what the first step passed over.
    Run(CtrlShiftKey(platform::VK_LEFT));
    EXPECT_EQ(host_.Sel().cpMin, 0);
    EXPECT_EQ(host_.Sel().cpMax, first);
}

TEST_F(TextServicesTest, SelectionNeverSplitsPairsOrLineBreaks) {
    // The seven units are a at 0, the pair at 1 and 2, b at 3, "\r\n" at 4 and 5, and c at 6.
    // Positions 2 and 5 are the ones a selection may not rest on.
    Start(u"a\U0001F600b\r\nc");
    host_.SetSel(2, 2);  // inside the pair
    // A bare caret moves forward out of the pair. With a real selection, below, both ends move
    // outward, from 2 to 1 and from 5 to 6, so that half-covered characters are taken in whole.
    EXPECT_EQ(host_.Sel().cpMin, 3);
    host_.SetSel(2, 5);  // anchor inside the pair, caret inside "\r\n"
    EXPECT_EQ(host_.Sel().cpMin, 1);
    EXPECT_EQ(host_.Sel().cpMax, 6);
    host_.SetSel(-5, 100);  // deselect: collapses at the end
    // The end meant is that of the selection before, 6, and not that of the text, 7.
    EXPECT_EQ(host_.Sel().cpMin, 6);
    // An end of -1 stands for the end of the text, so 0 and -1 select everything; other tests use
    // this pair as "select all".
    host_.SetSel(0, -1);
    EXPECT_EQ(host_.Sel().cpMax, 7);
}

TEST_F(TextServicesTest, HomeAndEndWorkPerWrappedLine) {
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    host_.client = Rect(0, 0, 60, 200);
    Start(u"aaaa bbbb cccc");
    // Wide enough for one line, this gives the unit for the line counts below. The tolerance of 3
    // covers the rounding of fractional line heights.
    const int32_t one_line = host_.NaturalHeight(1000);
    ASSERT_NEAR(host_.NaturalHeight(60), 3 * one_line, 3);  // one word per line
    host_.Send(platform::WM_SETFOCUS);
    host_.SetSel(2, 2);
    const Point first_line_caret = host_.caret;
    Run(Key(platform::VK_END));
    EXPECT_EQ(host_.Sel().cpMax, 5);
    EXPECT_EQ(host_.caret.y, first_line_caret.y) << "the caret stays at the end of line 1";
    Run(Key(platform::VK_HOME));
    EXPECT_EQ(host_.Sel().cpMax, 0);
    Run(Key(platform::VK_DOWN));
    Run(Key(platform::VK_END));
    EXPECT_EQ(host_.Sel().cpMax, 10);
    EXPECT_NEAR(host_.caret.y, first_line_caret.y + one_line, 1);
    Run(ShiftKey(platform::VK_HOME));
    EXPECT_EQ(host_.Sel().cpMin, 5);
    EXPECT_EQ(host_.Sel().cpMax, 10);
    Run(CtrlKey(platform::VK_END));
    EXPECT_EQ(host_.Sel().cpMin, 14);
}

TEST_F(TextServicesTest, TheLimitCutsTypingAndPaste) {
    host_.max_length = 5;
    Start(u"abcd");
    host_.SetSel(4, 4);
    // One unit is free: "x" goes in, "y" is refused, and the refusal sends no notification.
    Run(Type(u"xy"));
    EXPECT_EQ(host_.Text(), u"abcdx");
    EXPECT_EQ(host_.Count(EN_CHANGE), 1);

    fake_.SetClipboard(u"123456");
    // The paste replaces the whole selection, so the room is counted without the old text: five of
    // the six characters fit.
    host_.SetSel(0, -1);
    Run(CtrlKey('V'));
    EXPECT_EQ(host_.Text(), u"12345");

    // A cut that would split a pair keeps the pair out.
    fake_.SetClipboard(u"abcd\U0001F600");
    host_.SetSel(0, -1);
    Run(CtrlKey('V'));
    EXPECT_EQ(host_.Text(), u"abcd");
    // The halves arrive as two messages, and one unit is still free when the first comes. It must
    // be refused all the same, or the text would keep half a character.
    Run(Type(u"\U0001F600"));
    EXPECT_EQ(host_.Text(), u"abcd") << "a pair does not fit in one unit";

    // The default limit: 32,767 units.
    host_.max_length = 32767;
    Start();
    fake_.SetClipboard(std::u16string(40000, u'x'));
    Run(CtrlKey('V'));
    EXPECT_EQ(host_.Text().size(), 32767u);
    // Text set directly is cut to the same limit as a paste.
    Start(std::u16string(40000, u'y'));
    EXPECT_EQ(host_.Text().size(), 32767u);
}

TEST_F(TextServicesTest, ReadOnlyRefusesEditsButCopies) {
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_READONLY;
    Start(u"hello");
    host_.SetSel(0, 2);
    fake_.SetClipboard(u"clip");
    // The selection has to outlive these refused edits, because the copy further down reads the
    // same two characters.
    Run({Type(u"x"), Key(platform::VK_BACK), Key(platform::VK_DELETE), CtrlKey('X'),
         CtrlKey('V')});
    EXPECT_EQ(host_.Text(), u"hello");
    // Ctrl+X neither removes nor copies in read-only mode; otherwise the clipboard would hold
    // "he".
    EXPECT_EQ(fake_.clipboard(), u"clip");
    Run(CtrlKey('C'));
    EXPECT_EQ(fake_.clipboard(), u"he");
    Run(ShiftKey(platform::VK_RIGHT));
    EXPECT_EQ(host_.Sel().cpMax, 3) << "moving is allowed";
    EXPECT_EQ(host_.Count(EN_CHANGE), 0);
}

TEST_F(TextServicesTest, PasswordShowsBulletsAndCopiesNothing) {
    host_.property_bits = TXTBIT_USEPASSWORD;
    Start(u"iiii");
    const int32_t narrow = host_.NaturalWidth();
    // In a proportional font "W" is wider than "i", so equal widths mean that the letters
    // themselves are not laid out.
    Start(u"WWWW");
    EXPECT_EQ(host_.NaturalWidth(), narrow) << "every character shows as the same bullet";

    fake_.SetClipboard(u"clip");
    host_.SetSel(0, -1);
    Run(CtrlKey('C'));
    Run(CtrlKey('X'));
    // Copy and cut both leave the clipboard as it was, and the cut does not remove the text
    // either.
    EXPECT_EQ(fake_.clipboard(), u"clip");
    EXPECT_EQ(host_.Text(), u"WWWW");

    // Another password character from the host changes what is shown.
    host_.password_char = u'*';
    Start(u"WWWW");
    EXPECT_NE(host_.NaturalWidth(), narrow);
}

TEST_F(TextServicesTest, UndoAndRedoOfAPaste) {
    Start(u"ab");
    host_.SetSel(1, 1);
    fake_.SetClipboard(u"XY");
    Run(CtrlKey('V'));
    EXPECT_EQ(host_.Text(), u"aXYb");
    // The typed letter is an undo step apart from the paste: the first Ctrl+Z takes back only "z",
    // the second the paste, with the caret back at 1. The redo puts the caret behind the pasted
    // text, at 3.
    Run(Type(u"z"));
    Run(CtrlKey('Z'));
    EXPECT_EQ(host_.Text(), u"aXYb");
    Run(CtrlKey('Z'));
    EXPECT_EQ(host_.Text(), u"ab");
    EXPECT_EQ(host_.Sel().cpMax, 1);
    Run(CtrlKey('Y'));
    EXPECT_EQ(host_.Text(), u"aXYb");
    EXPECT_EQ(host_.Sel().cpMax, 3);
    // The paste, the letter, two undos and one redo.
    EXPECT_EQ(host_.Count(EN_CHANGE), 5);
}

TEST_F(TextServicesTest, ReplaceSelWithoutUndoClearsTheHistory) {
    Start();
    Run(Type(u"a"));
    EXPECT_EQ(host_.Send(EM_CANUNDO), 1);
    // A zero wParam says that this insertion cannot be undone. The earlier steps are dropped with
    // it, because their offsets refer to a text that no longer exists.
    host_.Send(EM_REPLACESEL, 0, reinterpret_cast<LParam>(u"b"));
    EXPECT_EQ(host_.Text(), u"ab");
    EXPECT_EQ(host_.Send(EM_CANUNDO), 0);
    // With nothing to undo, the key changes no text and sends no notification, as the count at the
    // end confirms.
    Run(CtrlKey('Z'));
    EXPECT_EQ(host_.Text(), u"ab");

    host_.Send(EM_REPLACESEL, 1, reinterpret_cast<LParam>(u"c"));
    Run(CtrlKey('Z'));
    EXPECT_EQ(host_.Text(), u"ab");
    EXPECT_EQ(host_.Count(EN_CHANGE), 4);  // a, b, c, the undo
}

TEST_F(TextServicesTest, ChangeNotificationsFollowTheEventMask) {
    Start(u"", 0);
    Run(Type(u"abc"));
    // Setting the text directly obeys the mask as well, not only typing.
    host_.services->TxSetText(u"x");
    EXPECT_EQ(host_.Count(EN_CHANGE), 0);

    host_.Send(EM_SETEVENTMASK, 0, ENM_CHANGE);
    host_.services->TxSetText(u"y");
    host_.SetSel(0, -1);
    fake_.SetClipboard(u"p");
    Run({CtrlKey('C'), CtrlKey('X'), CtrlKey('V'), CtrlKey('Z')});
    EXPECT_EQ(host_.Count(EN_CHANGE), 4);  // set text, cut, paste, undo; copying changes nothing
    EXPECT_EQ(host_.Count(EN_REQUESTRESIZE), 0);

    host_.Send(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_REQUESTRESIZE);
    // The new line makes the text higher, and this is what triggers the resize request.
    Run(Type(u"\r"));
    EXPECT_GE(host_.Count(EN_REQUESTRESIZE), 1);
    EXPECT_EQ(host_.requested.GetHeight(), host_.NaturalHeight(200));
}

TEST_F(TextServicesTest, GetTextAndSelText) {
    Start(u"a\U0001F600bc");
    GETTEXTLENGTHEX how{GTL_DEFAULT, kCodePageUtf16};
    EXPECT_EQ(host_.Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WParam>(&how)), 5);
    char16_t buffer[8] = {};
    // The size is in bytes, terminator included: 16 bytes make 8 units.
    GETTEXTEX get{sizeof(buffer), GT_DEFAULT, kCodePageUtf16};
    EXPECT_EQ(host_.Send(EM_GETTEXTEX, reinterpret_cast<WParam>(&get),
                         reinterpret_cast<LParam>(buffer)),
              5);
    EXPECT_EQ(std::u16string(buffer), u"a\U0001F600bc");
    // A buffer of three units holds "a" and the terminator: the pair is not split.
    GETTEXTEX small{6, GT_DEFAULT, kCodePageUtf16};
    // Filled with other characters so that the comparison succeeds only if the engine writes its
    // own terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'?');
    EXPECT_EQ(host_.Send(EM_GETTEXTEX, reinterpret_cast<WParam>(&small),
                         reinterpret_cast<LParam>(buffer)),
              1);
    EXPECT_EQ(std::u16string(buffer), u"a");

    // Units 1 to 4 are the two halves of the emoji and "b", hence three units copied.
    host_.SetSel(1, 4);
    char16_t sel[8] = {};
    EXPECT_EQ(host_.Send(EM_GETSELTEXT, 0, reinterpret_cast<LParam>(sel)), 3);
    EXPECT_EQ(std::u16string(sel), u"\U0001F600b");
}

// Any other code page than UTF-16 reads UTF-8: a lone surrogate as U+FFFD, a short buffer cut
// before a character that does not fit whole.
TEST_F(TextServicesTest, GetTextAsUtf8) {
    // Given as numbers because of the lone 0xD800; the closing 0 ends the string.
    const char16_t text[] = {u'a', 0xD800, u'b', 0xD83D, 0xDE00, 0};
    Start(text);
    const std::string whole = "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80";
    GETTEXTLENGTHEX how{GTL_DEFAULT, 65001};
    // One byte for "a", three for U+FFFD, one for "b" and four for the emoji make 9.
    EXPECT_EQ(host_.Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WParam>(&how)), 9);
    char buffer[16] = {};
    GETTEXTEX get{sizeof(buffer), GT_DEFAULT, 65001};
    EXPECT_EQ(host_.Send(EM_GETTEXTEX, reinterpret_cast<WParam>(&get),
                         reinterpret_cast<LParam>(buffer)),
              9);
    EXPECT_EQ(std::string(buffer), whole);
    // Eight bytes leave seven beside the terminator. After 1 + 3 + 1 = 5 bytes the emoji would
    // need four more, so the copy stops before it.
    GETTEXTEX small{8, GT_DEFAULT, 65001};
    std::fill(std::begin(buffer), std::end(buffer), '?');
    EXPECT_EQ(host_.Send(EM_GETTEXTEX, reinterpret_cast<WParam>(&small),
                         reinterpret_cast<LParam>(buffer)),
              5);
    EXPECT_EQ(std::string(buffer), whole.substr(0, 5));
}

TEST_F(TextServicesTest, CharFromPos) {
    // The rectangle does not start at the origin, which shows that points are taken in the host's
    // coordinates and not relative to the text.
    host_.client = Rect(10, 20, 210, 120);
    Start(u"abc\ndef");
    // The text has two lines, so half its height is the step from one line to the next.
    const int32_t line = host_.NaturalHeight(0) / 2;
    struct {
        Point p;
        int32_t want;
    } cases[] = {
        {{10, 22}, 0},             // start of line 1
        {{200, 22}, 3},            // past the end of line 1: before the break
        {{10, 22 + line}, 4},      // start of line 2
        {{200, 22 + line}, 7},     // past the end of line 2
        {{0, 500}, 4},             // below the text: the last line, its start
        {{11, 22 + line}, 4},      // inside the first character, nearer its start
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_.Send(EM_CHARFROMPOS, 0, reinterpret_cast<LParam>(&c.p)), c.want)
            << c.p.x << "," << c.p.y;
    }
    // The middle of line 1: between the first and the last character.
    const Point mid{10 + host_.NaturalWidth() / 2, 22};
    // Only bounds are checked, as the exact character depends on the font's widths.
    const auto index = host_.Send(EM_CHARFROMPOS, 0, reinterpret_cast<LParam>(&mid));
    EXPECT_GT(index, 0);
    EXPECT_LT(index, 3);
}

TEST_F(TextServicesTest, NaturalSize) {
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    Start(u"word");
    const int32_t one = host_.NaturalHeight(1000);
    // Measured while the text is a single word, since it sets the wrap width for the loop below.
    const int32_t word_width = host_.NaturalWidth();
    ASSERT_GT(one, 0);
    std::u16string text = u"word";
    for (int lines = 2; lines <= 4; ++lines) {
        text += u" word";
        host_.services->TxSetText(text);
        // Just wide enough for one word per line: one more line per word.
        EXPECT_NEAR(host_.NaturalHeight(word_width + 2), lines * one, lines) << lines;
        // At a width of 1000 nothing wraps, so the added words leave the height at one line.
        EXPECT_EQ(host_.NaturalHeight(1000), one);
    }
    EXPECT_GT(host_.NaturalWidth(), 4 * word_width) << "width 0 measures the unwrapped text";
    host_.services->TxSetText(u"");
    EXPECT_EQ(host_.NaturalHeight(100), one) << "an empty text is one line high";
    // Tab stops every 720 twips: 48 pixels.
    host_.services->TxSetText(u"M");
    const int32_t m = host_.NaturalWidth();
    host_.services->TxSetText(u"\t\tM");
    // The two tabs put the letter at the second stop, 2 * 48 = 96, whatever the font.
    EXPECT_NEAR(host_.NaturalWidth(), 96 + m, 1);
}

TEST_F(TextServicesTest, ScrollRangesFollowTheLineCount) {
    Start(u"x");
    const int32_t one = host_.NaturalHeight(0);
    // The text of 10,000 lines stays loaded after the loop; the scroll checks below need a range
    // that reaches past 70,000.
    for (int lines : {10, 100, 10000}) {
        std::u16string text;
        // Breaks go only between lines, as a trailing one would add an empty line to the count.
        for (int i = 0; i < lines; ++i) text += i ? u"\nx" : u"x";
        host_.services->TxSetText(text);
        ASSERT_TRUE(host_.ranges.count(SB_VERT)) << lines;
        EXPECT_EQ(host_.ranges[SB_VERT].first, 0);
        // Line heights are fractional: the range is the whole text's height.
        EXPECT_EQ(host_.ranges[SB_VERT].second, host_.NaturalHeight(0)) << lines;
        // The measured height of one line is a whole number and the true one may be a fraction
        // less, so the range lies between lines * (one - 1) and lines * one.
        EXPECT_LE(host_.ranges[SB_VERT].second, lines * one) << lines;
        EXPECT_GT(host_.ranges[SB_VERT].second, lines * (one - 1)) << lines;
    }
    // The whole position travels: far beyond 16 bits.
    host_.Send(platform::WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, 70000));
    EXPECT_EQ(host_.positions[SB_VERT], 70000);
    host_.Send(platform::WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, 1234));
    EXPECT_EQ(host_.positions[SB_VERT], 1234);
    host_.Send(platform::WM_VSCROLL, SB_PAGEDOWN);
    // A page is the height of the view: 1234 + 100.
    EXPECT_EQ(host_.positions[SB_VERT], 1334);
    host_.Send(platform::WM_VSCROLL, SB_TOP);
    EXPECT_EQ(host_.positions[SB_VERT], 0);
    host_.Send(platform::WM_VSCROLL, SB_BOTTOM);
    // The last position shows the end of the text at the bottom of the view, so it is the text
    // height less the view's 100. A thumb position below 0 is held at 0.
    EXPECT_EQ(host_.positions[SB_VERT], host_.NaturalHeight(0) - 100);
    host_.Send(platform::WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, -5));
    EXPECT_EQ(host_.positions[SB_VERT], 0);
}

TEST_F(TextServicesTest, ACaretMovedBelowTheViewScrollsIt) {
    std::u16string text;
    for (int i = 0; i < 100; ++i) text += u"line\n";
    Start(text);
    host_.Send(platform::WM_SETFOCUS);
    EXPECT_EQ(host_.caret, (Point{0, 0}));
    EXPECT_GT(host_.caret_size.cy, 0);
    // Ten lines are more than the view of 100 holds, so the later presses have to scroll.
    for (int i = 0; i < 10; ++i) Run(Key(platform::VK_DOWN));
    EXPECT_GT(host_.positions[SB_VERT], 0);
    // The caret is reported relative to the view, so its whole height must lie between 0 and 100
    // after scrolling.
    EXPECT_GE(host_.caret.y, 0);
    EXPECT_LE(host_.caret.y + host_.caret_size.cy, 100);
    Run(CtrlKey(platform::VK_HOME));
    EXPECT_EQ(host_.positions[SB_VERT], 0);
    EXPECT_EQ(host_.caret, (Point{0, 0}));
}

// Text put into an edit before it has its place (a window that fills it, then sizes it): once
// placed, the caret's line is in view as if the edit had had its place all along.
TEST_F(TextServicesTest, AnEditPlacedAfterItsTextScrollsTheCaretIntoViewThen) {
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    std::u16string text;
    for (int i = 0; i < 200; ++i) text += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\r";
    // Runs the same insertion with the edit placed before or after it and returns the vertical
    // scroll position that results.
    const auto scrolled = [&](bool placed_first) {
        host_.client = placed_first ? Rect(0, 0, 200, 100) : Rect();
        Start();
        // Cleared so that an entry found afterwards comes from the insertion itself.
        host_.positions.clear();
        // The insertion leaves the caret behind the last of the 200 lines, far below a view of
        // 100.
        host_.Send(EM_REPLACESEL, 0, reinterpret_cast<platform::LParam>(text.c_str()));
        if (!placed_first) {
            EXPECT_FALSE(host_.positions.count(SB_VERT)) << "nothing is laid out before the edit is placed";
            host_.client = Rect(0, 0, 200, 100);
            // Assigning the rectangle changes only the host; the engine learns of it through this
            // call and then does the scrolling it had put off.
            host_.services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
        }
        return host_.positions[SB_VERT];
    };
    const int32_t placed_first = scrolled(true);
    // Rules out that both ways agree merely because neither of them scrolled.
    EXPECT_GT(placed_first, 1000);
    EXPECT_EQ(scrolled(false), placed_first);
}

TEST_F(TextServicesTest, HorizontalScrollWithoutWrap) {
    host_.property_bits = 0;  // single line, no wrap
    host_.scroll_bars = platform::WS_HSCROLL | ES_AUTOHSCROLL;
    host_.client = Rect(0, 0, 50, 30);
    Start(u"a single line much wider than the box");
    host_.Send(platform::WM_SETFOCUS);
    Run(Key(platform::VK_END));
    // The text is wider than the box of 50, so moving to its end must scroll sideways until the
    // caret, whose x is relative to the view, lies inside.
    EXPECT_GT(host_.positions[SB_HORZ], 0);
    EXPECT_LT(host_.caret.x, 50);
    EXPECT_GT(host_.ranges[SB_HORZ].second, 50);
    Run(Type(u"\r"));  // no line break in a single-line text
    EXPECT_EQ(host_.Text(), u"a single line much wider than the box");
}

TEST_F(TextServicesTest, MouseSelects) {
    host_.client = Rect(0, 0, 300, 40);
    Start(u"hello world\nsecond line\nthird\nfourth\nfifth");
    // The text has five lines. The y values below add 2 to a multiple of this, to land just inside
    // a line and not on its edge.
    const int32_t line = host_.NaturalHeight(0) / 5;
    // Click: the caret, the focus asked for, the capture taken.
    host_.Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, Pt(0, 2));
    EXPECT_EQ(host_.Sel().cpMin, 0);
    EXPECT_EQ(host_.focus_requests, 1);
    EXPECT_TRUE(host_.capture);
    // Drag to the end of the first line.
    host_.Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, Pt(290, 2));
    // The drag ends past the last letter of the first line, so the selection stops at 11, before
    // the line break. The pointer is still inside the box, hence no timer.
    EXPECT_EQ(host_.Sel().cpMax, 11);
    EXPECT_TRUE(host_.timers.empty());
    // Below the box: the auto-scroll timer runs and scrolls.
    host_.Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, Pt(5, 80));
    ASSERT_TRUE(host_.timers.count(1));
    // Leaving the box only starts the timer; the scrolling measured here comes from its ticks.
    const int32_t before = host_.positions[SB_VERT];
    host_.Send(platform::WM_TIMER, 1);
    EXPECT_GT(host_.positions[SB_VERT], before);
    host_.Send(platform::WM_TIMER, 1);
    // Two ticks bring the view to the end, where it stops at the text height less the 40 of the
    // box.
    EXPECT_EQ(host_.positions[SB_VERT], host_.NaturalHeight(0) - 40) << "scrolled to the end";
    EXPECT_EQ(host_.Sel().cpMin, 0);
    // The selection grows as the text moves under the pointer, while its anchor stays at 0.
    EXPECT_GT(host_.Sel().cpMax, 30);
    host_.Send(platform::WM_LBUTTONUP, 0, Pt(5, 80));
    EXPECT_FALSE(host_.capture);
    // Releasing the button gives up the capture and stops the timer; otherwise the box would go on
    // scrolling.
    EXPECT_TRUE(host_.timers.empty());
    // The clicks below count lines from the top, so the view has to be back there.
    host_.Send(platform::WM_VSCROLL, SB_TOP);

    // Shift+click extends; a double click selects the word.
    host_.Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, Pt(0, 2));
    host_.Send(platform::WM_LBUTTONUP, 0, Pt(0, 2));
    host_.Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON | platform::MK_SHIFT,
               Pt(0, 2 + line));
    EXPECT_EQ(host_.Sel().cpMin, 0);
    EXPECT_EQ(host_.Sel().cpMax, 12);
    host_.Send(platform::WM_LBUTTONUP, 0, Pt(0, 2 + line));
    host_.Send(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, Pt(290, 2 + line));
    EXPECT_EQ(host_.Sel().cpMin, 19);
    EXPECT_EQ(host_.Sel().cpMax, 23);

    // The cursor over the text is the I-beam.
    host_.services->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 5, 5);
    EXPECT_EQ(host_.cursor, platform::IDC_IBEAM);
}

TEST_F(TextServicesTest, CreationAndReferences) {
    TextServices::SetRefuseCreationForTesting(true);
    // A value other than null, so that the check below shows that a failed creation clears the
    // pointer.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CreateTextServices(nullptr, &host_, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // The switch is static and would make later tests fail if it stayed on.
    TextServices::SetRefuseCreationForTesting(false);

    ASSERT_EQ(CreateTextServices(nullptr, &host_, &out), S_OK);
    void* again = reinterpret_cast<void*>(1);
    // The engine does not answer for the host's interface, and again it clears the pointer it was
    // given.
    EXPECT_EQ(out->QueryInterface(IID_ITextHost, &again), E_NOINTERFACE);
    EXPECT_EQ(again, nullptr);
    // A successful query adds a reference. With the one from the creation there are two, so the
    // releases below return 1 and then 0.
    EXPECT_EQ(out->QueryInterface(IID_ITextServices, &again), S_OK);
    EXPECT_EQ(again, out);
    EXPECT_EQ(out->Release(), 1u);
    EXPECT_EQ(out->Release(), 0u);  // freed (ASan watches)
}

TEST_F(TextServicesTest, BadInputNeverBreaksTheIndexes) {
    host_.max_length = 300;
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    host_.client = Rect(0, 0, 120, 60);
    // The length of 25 carries the text past its zero character: 18 units come before it, then the
    // zero, then six more. The engine keeps the first 18, lone surrogates included.
    Start(std::u16string(u"seed \xD800 lone \xDC00 text\0hidden", 25));
    EXPECT_EQ(host_.Text(), u"seed \xD800 lone \xDC00 text");
    host_.Send(platform::WM_SETFOCUS);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 130, 70);
    DrawTarget target(surface);
    // A fixed seed makes the steps the same on each run, so a failure can be repeated from the
    // step number it prints.
    std::mt19937 rng(20261212);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Chosen to upset the offsets: both halves of a pair, a low half alone, an ideograph, a
    // control character, zero, a combining accent and a noncharacter.
    const char16_t fragments[] = {u'a', u' ', u'\t', u'\r', u'\n', 0xD83D, 0xDE00, 0xDC00,
                               0x4E2D, 0x0001, 0x0000, u'.', 0x0301, 0xFFFF};
    const int32_t keys[] = {platform::VK_LEFT,  platform::VK_RIGHT, platform::VK_UP,
                            platform::VK_DOWN,  platform::VK_HOME,  platform::VK_END,
                            platform::VK_PRIOR, platform::VK_NEXT,  platform::VK_BACK,
                            platform::VK_DELETE, 'A', 'C', 'X', 'V', 'Z', 'Y'};
    for (int i = 0; i < 10000; ++i) {
        switch (pick(8)) {
            // Two of the eight numbers go to typing, so the text keeps growing against the
            // deletions.
            case 0:
            case 1: host_.Send(platform::WM_CHAR, fragments[pick(std::size(fragments))]); break;
            case 2: {
                Step s = Key(keys[pick(std::size(keys))]);
                s.shift = pick(2);
                s.ctrl = pick(2);
                Run(s);
                break;
            }
            // Gives ends from -50 to 349, in either order, which reaches past both sides of a text
            // of at most 300 units.
            case 3: host_.SetSel(pick(400) - 50, pick(400) - 50); break;
            case 4: {
                std::u16string clip;
                for (int n = pick(30); n > 0; --n) clip += fragments[pick(std::size(fragments))];
                fake_.SetClipboard(clip);
                // The clipboard gets the whole string, whereas this pointer shows the engine only
                // the part before its first zero character.
                host_.Send(EM_REPLACESEL, pick(2), reinterpret_cast<LParam>(clip.c_str()));
                break;
            }
            case 5:
                // Positions run from -1000 to 98999, far outside the range of such a short text.
                host_.Send(pick(2) ? platform::WM_VSCROLL : platform::WM_HSCROLL,
                           MakeScrollWParam(pick(9), pick(100000) - 1000));
                break;
            case 6: {
                const uint32_t mouse[] = {platform::WM_LBUTTONDOWN, platform::WM_MOUSEMOVE,
                                          platform::WM_LBUTTONUP, platform::WM_LBUTTONDBLCLK,
                                          platform::WM_TIMER};
                // Button presses, moves, releases and timer ticks come in no sensible order, at
                // points in and around the box of 120 by 60.
                host_.Send(mouse[pick(5)], pick(2) ? 1 : platform::MK_SHIFT,
                           Pt(pick(300) - 100, pick(300) - 100));
                const Point p{pick(400) - 100, pick(400) - 100};
                host_.Send(EM_CHARFROMPOS, 0, reinterpret_cast<LParam>(&p));
                break;
            }
            case 7:
                // Drawing is slow beside the other steps, so only some rounds draw; the rest
                // measure at a random width, 0 included.
                if (i % 16 == 0) {
                    const Rect bounds(0, 0, 120, 60);
                    host_.services->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, &target,
                                           nullptr, &bounds, nullptr, nullptr, nullptr, 0,
                                           TXTVIEW_ACTIVE);
                } else {
                    host_.NaturalHeight(pick(200));
                }
                break;
        }
        // What must hold after a step, whatever it was: the text keeps to its limit, the selection
        // is ordered and inside the text, and the text holds no zero character.
        const std::u16string text = host_.Text();
        const CHARRANGE sel = host_.Sel();
        ASSERT_LE(text.size(), 300u) << i;
        ASSERT_GE(sel.cpMin, 0) << i;
        ASSERT_LE(sel.cpMin, sel.cpMax) << i;
        ASSERT_LE(sel.cpMax, static_cast<int32_t>(text.size())) << i;
        for (int32_t edge : {sel.cpMin, sel.cpMax}) {
            // A position at either end of the text has no two neighbours that it could part.
            if (edge <= 0 || edge >= static_cast<int32_t>(text.size())) continue;
            const char16_t a = text[edge - 1], b = text[edge];
            ASSERT_FALSE(a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) << i;
            ASSERT_FALSE(a == u'\r' && b == u'\n') << i;
        }
        ASSERT_EQ(text.find(u'\0'), std::u16string::npos) << i;
    }
    cairo_surface_destroy(surface);
}

// ---- Pixels ---------------------------------------------------------------------------------------

struct Bgra {
    uint8_t b, g, r, a;
};

// Adds an image of 240 by 60 and helpers to fill it, draw the engine into it and read pixels back.
class TextDrawTest : public TextServicesTest {
protected:
    void SetUp() override {
        TextServicesTest::SetUp();
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 60);
        target_ = std::make_unique<DrawTarget>(surface_);
    }
    void TearDown() override {
        // The draw target refers to the surface, so it goes first.
        target_.reset();
        cairo_surface_destroy(surface_);
        TextServicesTest::TearDown();
    }
    void Fill(uint32_t argb) {
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                              (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
        // Replaces the pixels, alpha included, instead of blending over what an earlier picture
        // left.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    void Draw(const Rect& bounds) {
        host_.services->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, target_.get(), nullptr,
                               &bounds, nullptr, nullptr, nullptr, 0, TXTVIEW_ACTIVE);
        // Cairo asks for a flush before the pixel data is read directly, as At() does.
        cairo_surface_flush(surface_);
    }
    Bgra At(int x, int y) {
        // Rows are a stride apart, counted in bytes, and a pixel takes four. The coordinates are
        // not checked, so they must lie inside the image.
        const uint8_t* p = cairo_image_surface_get_data(surface_) +
                           y * cairo_image_surface_get_stride(surface_) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The box of every pixel darker than mid-grey.
    Rect Ink() {
        // Starts inside out, so the first dark pixel sets all four edges. If there is none, it
        // stays that way, with the left edge at 1000 and the right at -1.
        Rect r(1000, 1000, -1, -1);
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 240; ++x) {
                const Bgra p = At(x, y);
                // One bright channel is enough to rule a pixel out, so the pure red or green that
                // the tests paint behind the text does not count as ink.
                if (p.r > 128 || p.g > 128 || p.b > 128) continue;
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
        }
        return r;
    }
    void Save(const char* name) {
        // Pictures are written only when this variable names a folder, to be looked at by eye; the
        // checks do not use them.
        if (const char* dir = std::getenv("KESTO_TEST_PNG_DIR")) {
            cairo_surface_write_to_png(surface_, (std::string(dir) + "/" + name).c_str());
        }
    }

    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<DrawTarget> target_;
};

TEST_F(TextDrawTest, TextSitsInTheClientRectWithItsAlignment) {
    const Rect bounds(20, 10, 220, 50);
    // The expected left edges depend on the font, so the width of the text is measured first. In
    // the 200 wide box that starts at 20, centred text begins at 20 + (200 - width) / 2 and
    // right-aligned text at 220 - width.
    const int32_t width_of = [&] {
        Start(u"MMMM");
        return host_.NaturalWidth();
    }();
    struct {
        uint16_t align;
        int32_t want_left;
    } cases[] = {{PFA_LEFT, 20}, {PFA_CENTER, 20 + (200 - width_of) / 2}, {PFA_RIGHT, 220 - width_of}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        host_.para_format.wAlignment = c.align;
        host_.client = bounds;
        Start(u"MMMM");
        // Red differs from both the white background and the dark text, so green at 0 marks a
        // pixel that was not drawn.
        Fill(0xFFFF0000);
        // Taken just before drawing: a draw that asked for another one would repaint without end.
        const int invalidations = host_.invalidations;
        Draw(bounds);
        EXPECT_EQ(host_.invalidations, invalidations) << "drawing invalidates nothing";
        Save(c.align == PFA_CENTER ? "text_center.png" : "text_side.png");
        // The background of the client rect is the window colour; outside it nothing changed.
        EXPECT_EQ(At(21, 45).r, 255);
        EXPECT_EQ(At(21, 45).g, 255);
        EXPECT_EQ(At(5, 5).g, 0);
        const Rect ink = Ink();
        // A glyph's ink does not fill its advance width exactly, hence the tolerance.
        EXPECT_NEAR(ink.left, c.want_left, 3);
        EXPECT_NEAR(ink.right, c.want_left + width_of, 3);
        EXPECT_GE(ink.top, 10);
        EXPECT_LE(ink.bottom, 10 + host_.NaturalHeight(0));
    }
}

// An edit sized to its text before it is placed, as a window that fits it to its text does: the
// text draws as in an edit placed first, and a text set after the measure draws, not the measured.
TEST_F(TextDrawTest, ATextMeasuredBeforeTheEditIsPlacedDrawsAsInOnePlacedFirst) {
    const Rect bounds(20, 10, 220, 50);
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    const std::u16string text = u"words that wrap at the width of the box, and more of them";
    // Returns the pixels of the text drawn in the box, either placed from the start or measured
    // first with an empty client rectangle. A non-empty second argument replaces the text after
    // the measuring.
    const auto picture = [&](bool measured_first, const std::u16string& then) {
        host_.client = measured_first ? Rect() : bounds;
        Start(text);
        if (measured_first) {
            // Measured at width 0 the text does not wrap, so it is lower than in the box. If that
            // layout were kept for drawing, the pictures would differ.
            EXPECT_LT(host_.NaturalHeight(0), host_.NaturalHeight(bounds.GetWidth()));
        }
        if (!then.empty()) host_.services->TxSetText(then);
        Fill(0xFFFF0000);
        Draw(bounds);
        const uint8_t* data = cairo_image_surface_get_data(surface_);
        // Copied out, because the next picture is drawn into the same surface.
        return std::vector<uint8_t>(data, data + cairo_image_surface_get_stride(surface_) * 60);
    };
    for (const std::u16string then : {u"", u"another text that wraps at the width of the box too"}) {
        const std::vector<uint8_t> placed_first = picture(false, then);
        EXPECT_EQ(picture(true, then), placed_first);
        // Guards against two equal but empty or unwrapped pictures.
        EXPECT_GT(Ink().GetHeight(), 20);  // two lines at least
    }
}

TEST_F(TextDrawTest, SelectionBandUsesTheHighlightColour) {
    const Rect bounds(0, 0, 240, 60);
    host_.client = bounds;
    Start(u"MMMM MMMM");
    host_.Send(platform::WM_SETFOCUS);
    const int32_t half = host_.NaturalWidth() / 2;
    host_.SetSel(0, 4);
    Fill(0xFF000000);
    Draw(bounds);
    Save("text_selection.png");
    // The colour is a Windows COLORREF, with red in the lowest byte, so it is taken apart in the
    // opposite order to the argb of Fill().
    const uint32_t highlight = GetSysColor(COLOR_HIGHLIGHT);
    // The band's first row lies above the glyphs: plain highlight there.
    const Bgra band = At(2, 1);
    EXPECT_EQ(band.r, highlight & 0xFF);
    EXPECT_EQ(band.g, (highlight >> 8) & 0xFF);
    EXPECT_EQ(band.b, (highlight >> 16) & 0xFF);
    // Past the selection the background is the window colour.
    const Bgra after = At(half + 20, 1);
    EXPECT_EQ(after.r, 255);
    EXPECT_EQ(after.b, 255);

    // Without the focus a hidden selection is not drawn.
    host_.property_bits = TXTBIT_MULTILINE | TXTBIT_HIDESELECTION;
    // A fresh engine that has not been sent WM_SETFOCUS, unlike the one above.
    Start(u"MMMM MMMM");
    host_.SetSel(0, 4);
    // No refill is needed, as the opaque background covers the band of the last picture.
    Draw(bounds);
    EXPECT_EQ(At(2, 1).r, 255);
}

TEST_F(TextDrawTest, TransparentBackStyleLeavesTheBackground) {
    const Rect bounds(0, 0, 240, 60);
    host_.client = bounds;
    host_.back_style = TXTBACK_TRANSPARENT;
    Start(u"ab");
    Fill(0xFF00FF00);
    Draw(bounds);
    EXPECT_EQ(At(200, 40).g, 255);
    EXPECT_EQ(At(200, 40).r, 0);
    // The text colour of the host's format: blue (0x00BBGGRR).
    host_.char_format.crTextColor = 0x00FF0000;
    // The engine keeps the format it has read, so a change in the host has to be announced.
    host_.services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    Fill(0xFFFFFFFF);
    Draw(bounds);
    bool blue = false;
    for (int y = 0; y < 60; ++y) {
        // Edges of glyphs are blended, so one clearly blue pixel is enough. The limit on red keeps
        // the white background, which is also full of blue, from counting.
        for (int x = 0; x < 240; ++x) blue |= At(x, y).b > 200 && At(x, y).r < 60;
    }
    EXPECT_TRUE(blue);
}

}  // namespace
}  // namespace ui
