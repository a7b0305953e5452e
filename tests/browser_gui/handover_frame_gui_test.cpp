// Keys beside a foreign frame that the user pressed once and that takes the focus back by script
// all the time: the web process stops the keys that reach the frame and the view hands them again
// to our page. They go to the element of ours the user pressed last, and our page's own listeners
// see each once. Real clicks and keys through XTest, the frame from a loopback server.
#include <gtest/gtest.h>

#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// Below our box and button: a text area, and an editor frame of ours (same origin, written by our
// page) whose presses our page hears.
constexpr char kBoxes[] =
    "<textarea id='area' style='position:absolute;left:350px;top:150px;width:200px;height:40px'></textarea>"
    "<iframe id='editor' style='position:absolute;left:350px;top:220px;width:200px;height:60px;border:0'></iframe>"
    "<script>var ed = document.getElementById('editor').contentDocument; ed.open();"
    "ed.write('<body contenteditable=true style=\"margin:0;height:60px\"></body>'); ed.close();"
    "var edPresses = 0;"
    "ed.addEventListener('click', function () { console.log('editor click ' + ++edPresses); });"
    "['keydown', 'keyup'].forEach(function (type) { button.addEventListener(type, function (e) {"
    " console.log('button ' + type + ' ' + (e.key === ' ' ? 'Space' : e.key)); }); });"
    "</script>";
constexpr int kAreaX = 450, kAreaY = 170;
constexpr int kEditorX = 450, kEditorY = 250;

// "area|editor|box": what each of our boxes holds.
std::string Texts(GuardedPage& page) {
    return page.Eval("document.getElementById('area').value + '|' +"
                     " document.getElementById('editor').contentDocument.body.textContent + '|' +"
                     " document.getElementById('box').value");
}

// A press in the frame (the once that lets it take the focus back) and then one in our box.
bool PressTheFrameThenOurBox(GuardedPage& page) {
    ClickAt(kFrameX, kFrameY);
    return RunUntil([&] { return page.Eval("document.activeElement.tagName") == "IFRAME"; }) &&
           page.ClickThenATry(kBoxX, kBoxY);
}

// Text area, editor frame, input, text area again: each gets what was typed after the press on
// it, and Enter and Space after a press on our button press the button.
TEST(HandOverFrameGui, KeysGoToTheBoxPressedLastBesideAFrameThatTakesTheFocusBack) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kEveryTurn, Refocus::kEveryAnimationFrame}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how, kBoxes);
            ASSERT_TRUE(page.Ready());
            ClickAt(kFrameX, kFrameY);
            ASSERT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.tagName") == "IFRAME"; }));
            struct Step {
                const char* text;
                int x, y;
                const char* pressed;  // the line our page logs for the press
            };
            const Step steps[] = {{"one", kAreaX, kAreaY, nullptr},
                                  {"two", kEditorX, kEditorY, "editor click "},
                                  {"three", kBoxX, kBoxY, nullptr},
                                  {"four", kAreaX, kAreaY, nullptr}};
            size_t typed = 0;
            for (const Step& step : steps) {
                SCOPED_TRACE(step.text);
                if (step.pressed) {
                    const size_t tries = page.Lines("frame takes the focus"), presses = page.Lines(step.pressed);
                    ClickAt(step.x, step.y);
                    ASSERT_TRUE(RunUntil([&] { return page.Lines(step.pressed) > presses; }));
                    ASSERT_TRUE(RunUntil([&] { return page.Lines("frame takes the focus") > tries; }));
                } else {
                    ASSERT_TRUE(page.ClickThenATry(step.x, step.y));
                }
                Type(step.text);
                typed += std::string(step.text).size();
                // Every key has come to one box or another; then where to is the question.
                ASSERT_TRUE(RunUntil([&] { return Texts(page).size() >= typed + 2; })) << Texts(page);
            }
            EXPECT_EQ(Texts(page), "onefour|two|three");

            ASSERT_TRUE(page.ClickThenATry(kButtonX, kButtonY));
            const size_t presses = page.Lines("button click ");
            const std::string before = Texts(page);
            Key(XK_Return);
            Key(XK_space);
            RunUntil([&] { return page.Lines("button click ") >= presses + 2 || Texts(page) != before; });
            std::string on_button;
            for (const std::string& line : page.seen.console)
                if (line.rfind("button key", 0) == 0 || line.rfind("button click", 0) == 0) on_button += line + "\n";
            EXPECT_EQ(page.Lines("button click ") - presses, 2u) << on_button;
            EXPECT_EQ(Texts(page), before);
            EXPECT_EQ(Readings(page), 0u) << FrameReadings(page);
            std::cout << "[ figures ] a pressed frame refocusing " << RefocusName(how) << ": our boxes \""
                      << Texts(page) << "\", button presses by Enter and Space "
                      << page.Lines("button click ") - presses << " of 2\n";
        }
    });
}

// Our page's own listeners stop keys: one added to the window for the capture phase before any
// input stops the listeners after it for "z" (the letter still goes in), one on our box refuses
// "x". Typed beside a pressed frame that takes the focus back every turn, so that keys go again:
// the box holds what was allowed, and each of our listeners heard each key once, in order.
TEST(HandOverFrameGui, OurPagesOwnStoppedKeysCountOnceBesideAPressedFrame) {
    RunOnThread0([] {
        constexpr char kListeners[] =
            "<script>var early = [], onBox = [];"
            "window.addEventListener('keydown', function (e) { early.push(e.key);"
            " if (e.key === 'z') e.stopImmediatePropagation(); }, true);"
            "document.getElementById('box').addEventListener('keydown', function (e) { onBox.push(e.key);"
            " if (e.key === 'x') e.preventDefault(); });</script>";
        const std::string typed = "axbzcxdzefxg", allowed = "abzcdzefg", heard_on_box = "axbcxdefxg";
        constexpr int kRuns = 10;
        int whole = 0;
        for (int run = 1; run <= kRuns; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            GuardedPage page(Made::kServed, Refocus::kEveryTurn, kListeners);
            ASSERT_TRUE(page.Ready());
            ASSERT_TRUE(PressTheFrameThenOurBox(page));
            Type(typed);
            // The keys reach the page in order: once the box holds as many letters as it should,
            // every key has gone where it goes.
            EXPECT_TRUE(RunUntil([&] { return page.Box().size() >= allowed.size(); })) << "a key was lost";
            const std::string box = page.Box(), early = page.Eval("early.join('')"),
                              on_box = page.Eval("onBox.join('')");
            EXPECT_EQ(box, allowed);
            EXPECT_EQ(early, typed);
            EXPECT_EQ(on_box, heard_on_box);
            EXPECT_EQ(Readings(page), 0u) << FrameReadings(page);
            whole += box == allowed && early == typed && on_box == heard_on_box;
            if (::testing::Test::HasFailure()) {
                std::cout << "[ figures ] run " << run << ": box \"" << box << "\", early listener \"" << early
                          << "\", box listener \"" << on_box << "\"\n";
                break;
            }
        }
        std::cout << "[ figures ] our own stopping listeners beside a pressed frame: " << whole << " of " << kRuns
                  << " runs whole\n";
    });
}

}  // namespace
