// What of the pointer's input reaches the views inside a window (a page): nothing while the
// window waits for its dialog, but the rest of a press a view already had.

#include "platform/gtk/view_input_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::gtk::ViewInputGate;

// One event given to the gate and the answer expected for it. A case's steps share a gate, so an
// answer can depend on the presses passed before it.
struct Step {
    GdkEventType type;
    guint button;  // of a press or release
    // As in X, a button's own bit is missing from its press and set in its release: button 1 goes
    // down with 0 and comes up with kB1.
    guint state;   // the buttons down before the event
    // Set per step, so a window can begin to wait in the middle of a press.
    bool enabled;  // the window takes input
    bool passes;
};

// Builds a bare event for the step and returns the gate's answer. The gate is taken by non-const
// reference because it carries what it learns from one step to the next.
bool Passes(ViewInputGate& gate, const Step& s) {
    GdkEvent* ev = gdk_event_new(s.type);
    // GdkEvent is a union, so the state has to be written through the member that fits the type.
    // Types without a branch here, such as scroll and touch, keep the zeroes gdk_event_new fills
    // in.
    if (s.type == GDK_BUTTON_PRESS || s.type == GDK_2BUTTON_PRESS || s.type == GDK_BUTTON_RELEASE) {
        ev->button.button = s.button;
        ev->button.state = static_cast<GdkModifierType>(s.state);
    } else if (s.type == GDK_MOTION_NOTIFY) {
        ev->motion.state = static_cast<GdkModifierType>(s.state);
    } else if (s.type == GDK_ENTER_NOTIFY || s.type == GDK_LEAVE_NOTIFY) {
        ev->crossing.state = static_cast<GdkModifierType>(s.state);
    }
    // The answer is kept in a local because the event must outlive the call and still be freed
    // before returning.
    const bool passes = gate.Passes(*ev, s.enabled);
    gdk_event_free(ev);
    return passes;
}

// A bit for the state field; the button field takes the plain number 1.
constexpr guint kB1 = GDK_BUTTON1_MASK;
constexpr bool kOn = true, kWaits = false;

// In the third case button 1 goes down while the window takes input, so its moves and release
// still pass once the window waits, while button 3, pressed during the wait, is refused both ways.
// After that release a new press of button 1 is refused, and so are its moves, though they carry
// the same kB1.
TEST(ViewInputGate, PassesWhatAWaitingWindowsPageMaySee) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a waiting window's page gets nothing of a click, the wheel, a move or a touch",
         {{GDK_MOTION_NOTIFY, 0, 0, kWaits, false},
          {GDK_ENTER_NOTIFY, 0, 0, kWaits, false},
          {GDK_BUTTON_PRESS, 1, 0, kWaits, false},
          {GDK_MOTION_NOTIFY, 0, kB1, kWaits, false},
          {GDK_BUTTON_RELEASE, 1, kB1, kWaits, false},
          {GDK_BUTTON_PRESS, 1, 0, kWaits, false},
          {GDK_2BUTTON_PRESS, 1, 0, kWaits, false},
          {GDK_BUTTON_RELEASE, 1, kB1, kWaits, false},
          {GDK_SCROLL, 0, 0, kWaits, false},
          {GDK_LEAVE_NOTIFY, 0, 0, kWaits, false},
          {GDK_TOUCH_BEGIN, 0, 0, kWaits, false}}},
        {"a window that takes input passes everything on",
         {{GDK_MOTION_NOTIFY, 0, 0, kOn, true},
          {GDK_BUTTON_PRESS, 1, 0, kOn, true},
          {GDK_MOTION_NOTIFY, 0, kB1, kOn, true},
          {GDK_BUTTON_RELEASE, 1, kB1, kOn, true},
          {GDK_SCROLL, 0, 0, kOn, true},
          {GDK_LEAVE_NOTIFY, 0, 0, kOn, true}}},
        {"a press the view had before the window began to wait ends in the view, nothing else",
         {{GDK_BUTTON_PRESS, 1, 0, kOn, true},
          {GDK_MOTION_NOTIFY, 0, kB1, kWaits, true},
          {GDK_BUTTON_PRESS, 3, kB1, kWaits, false},
          {GDK_SCROLL, 0, kB1, kWaits, false},
          {GDK_BUTTON_RELEASE, 3, kB1 | GDK_BUTTON3_MASK, kWaits, false},
          {GDK_BUTTON_RELEASE, 1, kB1, kWaits, true},
          {GDK_MOTION_NOTIFY, 0, 0, kWaits, false},
          {GDK_BUTTON_PRESS, 1, 0, kWaits, false},
          {GDK_MOTION_NOTIFY, 0, kB1, kWaits, false},
          {GDK_BUTTON_RELEASE, 1, kB1, kWaits, false}}},
        {"a press of the frame (an edge dragged over the page) shows the view none of its moves or its release",
         {{GDK_MOTION_NOTIFY, 0, 0, kOn, true},
          {GDK_ENTER_NOTIFY, 0, kB1, kOn, false},
          {GDK_MOTION_NOTIFY, 0, kB1, kOn, false},
          {GDK_BUTTON_RELEASE, 1, kB1, kOn, false},
          {GDK_LEAVE_NOTIFY, 0, 0, kOn, true},
          {GDK_ENTER_NOTIFY, 0, 0, kOn, true},
          {GDK_MOTION_NOTIFY, 0, 0, kOn, true},
          {GDK_BUTTON_PRESS, 1, 0, kOn, true},
          {GDK_MOTION_NOTIFY, 0, kB1, kOn, true},
          {GDK_BUTTON_PRESS, 3, kB1, kOn, true},
          {GDK_BUTTON_RELEASE, 1, kB1 | GDK_BUTTON3_MASK, kOn, true},
          {GDK_MOTION_NOTIFY, 0, GDK_BUTTON3_MASK, kOn, true},
          {GDK_BUTTON_RELEASE, 3, GDK_BUTTON3_MASK, kOn, true},
          {GDK_BUTTON_RELEASE, 3, 0, kOn, false}}},
        {"a release the view never got opens no way for moves once the button is up",
         {{GDK_BUTTON_PRESS, 1, 0, kOn, true}, {GDK_MOTION_NOTIFY, 0, 0, kWaits, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new gate for each case, so no press is carried over from the case before.
        ViewInputGate gate;
        // EXPECT rather than ASSERT: the later steps still run after a mismatch, and the index
        // tells which step differed.
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(Passes(gate, c.steps[i]), c.steps[i].passes) << "step " << i;
    }
}

TEST(ViewInputGate, TellsThePointersEventsFromOthers) {
    // Touch and touchpad gestures count as the pointer's too.
    for (const GdkEventType t : {GDK_BUTTON_PRESS, GDK_3BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_MOTION_NOTIFY,
                                 GDK_ENTER_NOTIFY, GDK_SCROLL, GDK_TOUCH_END, GDK_TOUCHPAD_PINCH})
        EXPECT_TRUE(platform::gtk::IsPointerEvent(t)) << t;
    // A drag-and-drop motion is not counted, although it follows the pointer.
    for (const GdkEventType t : {GDK_KEY_PRESS, GDK_KEY_RELEASE, GDK_FOCUS_CHANGE, GDK_CONFIGURE, GDK_EXPOSE,
                                 GDK_DRAG_MOTION, GDK_DELETE})
        EXPECT_FALSE(platform::gtk::IsPointerEvent(t)) << t;
}

}  // namespace
