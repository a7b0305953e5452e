/*
 * Checks how a container keeps its children: list bounds, ownership, deletion, hit tests, event
 * bubbling, layout passes, and the window's table of names and groups. A box takes over the raw
 * pointers added to it, so the tests hold a control's weak flag to learn when it is really
 * destroyed. Under a window, a removed child is queued and destroyed when the backend's messages
 * run, which is why flags are compared before and after RunUntilIdle. Scale, skin and timer state
 * is shared by the whole process, so the fixture resets it first.
 */
#include "ui/box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "ui/window.h"

namespace ui {
namespace {

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
    }
    void TearDown() override { TimerQueue::GetInstance().ResetForTesting(); }

    // A root of `n` children.
    static Box* Filled(int n) {
        // The box owns the children made here; the caller owns the box until it hands it to a
        // window or a smart pointer.
        auto* box = new Box();
        for (int i = 0; i < n; ++i) box->Add(new Control());
        return box;
    }

    platform::ScopedFakeBackend fake_;
};

TEST_F(BoxTest, ListOperationBounds) {
    struct Case {
        const char* name;
        // Returns the result of the operation, in some rows joined with a check of where the child
        // ended up. The two lookup rows return whether something was found, so false is the right
        // answer for them.
        std::function<bool(Box&, Control* spare)> op;
        bool result;
        int count_after;
    };
    // Adding accepts positions 0 to count, while moving a child accepts 0 to count - 1, since a
    // move does not make the list longer. The value 2^31 does not fit a signed 32-bit int: a bound
    // check made after narrowing would see a negative number and could let it pass.
    const Case cases[] = {
        {"AddAt(count) appends", [](Box& b, Control* c) { return b.AddAt(c, 3) && b.GetItemAt(3) == c; }, true, 4},
        {"AddAt(0) inserts first", [](Box& b, Control* c) { return b.AddAt(c, 0) && b.GetItemIndex(c) == 0; }, true, 4},
        {"AddAt(count + 1)", [](Box& b, Control* c) { return b.AddAt(c, 4); }, false, 3},
        {"AddAt(2^31)", [](Box& b, Control* c) { return b.AddAt(c, size_t{1} << 31); }, false, 3},
        {"Add(null)", [](Box& b, Control*) { return b.Add(nullptr); }, false, 3},
        {"AddAt(null, 0)", [](Box& b, Control*) { return b.AddAt(nullptr, 0); }, false, 3},
        {"SetItemIndex(child, count)", [](Box& b, Control*) { return b.SetItemIndex(b.GetItemAt(0), 3); }, false, 3},
        {"SetItemIndex(child, 2)", [](Box& b, Control*) {
             // The pointer is fetched before the move, because index 0 names another child
             // afterwards.
             Control* first = b.GetItemAt(0);
             return b.SetItemIndex(first, 2) && b.GetItemIndex(first) == 2;
         }, true, 3},
        {"SetItemIndex(absent, 0)", [](Box& b, Control* c) { return b.SetItemIndex(c, 0); }, false, 3},
        {"Remove(absent)", [](Box& b, Control* c) { return b.Remove(c); }, false, 3},
        {"Remove(null)", [](Box& b, Control*) { return b.Remove(nullptr); }, false, 3},
        {"RemoveAt(count)", [](Box& b, Control*) { return b.RemoveAt(3); }, false, 3},
        {"RemoveAt(2^31)", [](Box& b, Control*) { return b.RemoveAt(size_t{1} << 31); }, false, 3},
        {"RemoveAt(1)", [](Box& b, Control*) { return b.RemoveAt(1); }, true, 2},
        {"GetItemAt(count)", [](Box& b, Control*) { return b.GetItemAt(3) != nullptr; }, false, 3},
        {"GetItemIndex(absent)", [](Box& b, Control* c) { return b.GetItemIndex(c) != -1; }, false, 3},
        {"RemoveAll", [](Box& b, Control*) { b.RemoveAll(); return true; }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box of three for each row, so the expected counts do not depend on the rows
        // before.
        std::unique_ptr<Box> box(Filled(3));
        auto spare = std::make_unique<Control>();
        const bool result = c.op(*box, spare.get());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(box->GetCount(), c.count_after);
        // Without the release the control would be deleted twice: the spare's own pointer goes
        // first, as it was declared last, and then the box deletes its children.
        if (box->GetItemIndex(spare.get()) >= 0) spare.release();  // the box owns it now
    }
}

TEST_F(BoxTest, RemovalInsideTheChildsOwnHandlerWaitsForTheWindow) {
    test::HostWindow window;
    Box* root = Filled(0);
    window.SetRoot(root);
    auto* child = new Control();
    root->Add(child);
    // The raw pointer cannot be asked whether its control still lives; this flag expires together
    // with the control.
    std::weak_ptr<vbase::WeakFlag> alive = child->GetWeakFlag();
    bool after = false;
    child->AttachEvent(EventKind::Click, [&](EventArgs*) {
        // Removal takes the child out of the list at once but only queues its deletion, so the
        // handler may go on using the child and the event's next handler still runs.
        EXPECT_TRUE(root->Remove(child));
        EXPECT_FALSE(alive.expired());  // still there for the rest of its handler
        child->SetAlpha(3);
        return true;
    });
    child->AttachEvent(EventKind::Click, [&](EventArgs*) { after = true; return true; });
    child->SendEvent(EventKind::Click);
    // Shows that the second handler was reached after the removal made by the first one.
    EXPECT_TRUE(after);
    EXPECT_FALSE(alive.expired());
    EXPECT_EQ(root->GetCount(), 0);
    // Runs the posted messages, among them the one that deletes the queued child.
    fake_.RunUntilIdle();
    EXPECT_TRUE(alive.expired());
}

TEST_F(BoxTest, ChildrenQueuedElsewhereSurviveTheirFormerBox) {
    test::HostWindow window;
    Box* root = Filled(0);
    window.SetRoot(root);
    auto* inner = new Box();
    root->Add(inner);
    auto* child = new Control();
    inner->Add(child);
    std::weak_ptr<vbase::WeakFlag> alive = child->GetWeakFlag();
    // The child has left its box's list before that box is queued too, so the box does not delete
    // it a second time when its own turn comes.
    EXPECT_TRUE(inner->Remove(child));  // queued on the window
    EXPECT_TRUE(root->Remove(inner));   // queued too
    fake_.RunUntilIdle();
    EXPECT_TRUE(alive.expired());

    // RemoveAll queues each child; deleting the root box later does not touch them.
    auto* other = new Box();
    root->Add(other);
    other->Add(new Control());
    other->Add(new Control());
    other->RemoveAll();
    EXPECT_EQ(other->GetCount(), 0);
    fake_.RunUntilIdle();
}

TEST_F(BoxTest, AutoDestroyOffLeavesTheChildToTheCaller) {
    test::HostWindow window;
    Box* root = Filled(0);
    window.SetRoot(root);
    // With this off the box deletes nothing, and ownership stays with the smart pointer below.
    root->SetAutoDestroy(false);
    auto child = std::make_unique<Control>();
    root->Add(child.get());
    EXPECT_TRUE(root->Remove(child.get()));
    fake_.RunUntilIdle();
    EXPECT_EQ(child->GetParent(), root);  // keeps its pointers
    EXPECT_EQ(child->GetWindow(), &window);
    // The pointers kept from the first stay do not prevent the same control from being added
    // again.
    root->Add(child.get());
    // Empties the list before the control's owner deletes it. The window and its root go later and
    // must not find a dead child.
    root->RemoveAll();
    EXPECT_EQ(root->GetCount(), 0);
}

// Records the order of Init calls.
std::vector<std::string> g_inits;
// Writes its tag before calling the base Init, so the record shows the order in which the calls
// were entered.
class Named : public Box {
public:
    explicit Named(std::string tag) : tag_(std::move(tag)) {}
    void Init() override {
        g_inits.push_back(tag_);
        Box::Init();
    }

private:
    std::string tag_;
};

TEST_F(BoxTest, BindingReachesTheLeavesBeforeTheContainersInit) {
    test::HostWindow window;
    // The record is global and would otherwise keep the tags of an earlier run.
    g_inits.clear();
    auto* root = new Named("root");
    auto* middle = new Named("middle");
    // The tree is put together before the window sees it, so a single SetRoot has to bind all
    // three levels.
    middle->Add(new Named("leaf"));
    root->Add(middle);
    window.SetRoot(root);
    EXPECT_EQ(g_inits, (std::vector<std::string>{"leaf", "middle"}));  // the root has no parent
    EXPECT_EQ(middle->GetItemAt(0)->GetWindow(), &window);
}

TEST_F(BoxTest, HitTests) {
    Box box;
    box.SetPos(Rect(0, 0, 100, 100));
    // A padding of 10 leaves 10 to 90 on both axes as the area where ordinary children can be hit.
    box.GetLayout()->SetPadding(Rect(10, 10, 10, 10), false);
    auto* a = new Control();
    auto* b = new Control();
    auto* floating = new Control();
    box.Add(a);
    box.Add(b);
    box.Add(floating);
    a->SetPos(Rect(0, 0, 60, 60));
    // The two children overlap from 40 to 60, so the point (50, 50) shows which one is asked
    // first.
    b->SetPos(Rect(40, 40, 100, 100));
    floating->SetFloat(true);
    floating->SetPos(Rect(0, 90, 10, 100));
    auto hit = [&box](Point p, uint32_t flags) {
        // The callback accepts whatever control it is offered, so the flags and the rectangles
        // alone decide the result.
        return box.FindControl([](Control* c, void*) { return c; }, &p, flags);
    };
    // Top-first asks the children added last before the others. Without that flag the same point
    // finds the first child, as the second check shows.
    const uint32_t kHit = UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST;
    EXPECT_EQ(hit({50, 50}, kHit), b);                       // the later one wins
    EXPECT_EQ(hit({50, 50}, UIFIND_VISIBLE | UIFIND_HITTEST), a);
    EXPECT_EQ(hit({5, 5}, kHit), &box);                      // a's part under the padding band
    EXPECT_EQ(hit({5, 95}, kHit), floating);                 // floating children are exempt
    EXPECT_EQ(hit({150, 50}, kHit), nullptr);
    b->SetVisible(false);
    EXPECT_EQ(hit({50, 50}, kHit), a);
    // With its children closed to the mouse, the box answers for them itself; once the box is
    // closed as well, the point finds nothing.
    box.SetMouseChildEnabled(false);
    EXPECT_EQ(hit({50, 50}, kHit), &box);
    box.SetMouseEnabled(false);
    EXPECT_EQ(hit({50, 50}, kHit), nullptr);
    box.SetAttribute(u"mousechild", u"true");
    EXPECT_TRUE(box.IsMouseChildEnabled());
}

// A selectable row.
class Row : public Control {
public:
    bool IsListContainerElement() const override { return true; }
};

TEST_F(BoxTest, FindSelectable) {
    Box box;
    // Rows 7 and 8 are the two selectable ones among ten children.
    for (int i = 0; i < 10; ++i) box.Add(i == 7 || i == 8 ? static_cast<Control*>(new Row()) : new Control());
    // From 5 both values of the flag lead to 7, the nearest row: a search that finds nothing on
    // one side goes on to the other.
    EXPECT_EQ(box.FindSelectable(5, false), 7);
    EXPECT_EQ(box.FindSelectable(5, true), 7);
    EXPECT_EQ(box.FindSelectable(8, false), 8);
    // Start positions outside 0 to 9 are accepted: 99 ends at the last row and -3 at the first.
    EXPECT_EQ(box.FindSelectable(99, false), 8);
    EXPECT_EQ(box.FindSelectable(-3, true), 7);
    // A disabled row and a hidden row do not count as selectable. With none left the answer is -1,
    // the same as for an empty box.
    box.GetItemAt(7)->SetEnabled(false);
    box.GetItemAt(8)->SetVisible(false);
    EXPECT_EQ(box.FindSelectable(0, true), -1);
    Box empty;
    EXPECT_EQ(empty.FindSelectable(0, true), -1);
}

TEST_F(BoxTest, BubbledDispatchOrder) {
    // Declared before the window, so it outlives the controls whose handlers write to it.
    std::string calls;
    // Makes a handler that appends its tag to the line of calls and returns the given result, so
    // one string comparison checks both who ran and in what order.
    auto note = [&calls](const char* tag, bool result = true) {
        return [&calls, tag, result](EventArgs*) {
            calls += std::string(calls.empty() ? "" : " ") + tag;
            return result;
        };
    };
    test::HostWindow window;
    Box& outer = *new Box();
    window.SetRoot(&outer);
    auto* inner = new Box();
    outer.Add(inner);
    auto* leaf = new Control();
    inner->Add(leaf);
    leaf->AttachEvent(EventKind::Select, note("leaf"));
    inner->AttachEvent(EventKind::Select, note("inner-own"));  // not run for a child's event
    inner->AttachBubbledEvent(EventKind::Select, note("inner-bubbled"));
    inner->AttachBubbledEvent(EventKind::All, note("inner-bubbled-all"));
    inner->AttachXmlBubbledEvent(EventKind::Select, note("inner-xml"));
    outer.AttachBubbledEvent(EventKind::Select, note("outer-bubbled"));
    leaf->SendEvent(EventKind::Select);
    EXPECT_EQ(calls, "leaf inner-bubbled inner-bubbled-all inner-xml outer-bubbled");

    // A false from the bubbled list stops the climb.
    calls.clear();
    inner->AttachBubbledEvent(EventKind::Select, note("stop", false));
    leaf->SendEvent(EventKind::Select);
    EXPECT_EQ(calls, "leaf inner-bubbled stop inner-bubbled-all inner-xml outer-bubbled");

    // The box's own event: code lists, "all", skin lists, then the bubbled ones.
    calls.clear();
    Box own;
    own.AttachEvent(EventKind::Select, note("code"));
    own.AttachEvent(EventKind::All, note("all"));
    own.AttachSkinEvent(EventKind::Select, note("skin"));
    own.AttachBubbledEvent(EventKind::Select, note("bubbled"));
    own.SendEvent(EventKind::Select);
    EXPECT_EQ(calls, "code all skin bubbled");
}

TEST_F(BoxTest, CallbackDestroyingTheBoxStopsDispatch) {
    test::HostWindow window;
    auto outer = std::make_unique<Box>();
    // Attached instead of set as the root, so the test keeps ownership and can destroy the box
    // from a handler.
    window.AttachSubtree(outer.get(), nullptr);
    auto* inner = new Box();
    outer->Add(inner);
    auto* leaf = new Control();
    inner->Add(leaf);
    int later = 0;
    // Destroys the whole tree, including the box whose handler list is being run and the control
    // that raised the event.
    inner->AttachBubbledEvent(EventKind::Select, [&](EventArgs*) { outer.reset(); return true; });
    // The list for all kinds runs after the one for Select, so a count here would mean that
    // dispatch went on in a destroyed box.
    inner->AttachBubbledEvent(EventKind::All, [&](EventArgs*) { ++later; return true; });
    leaf->SendEvent(EventKind::Select);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(later, 0);
}

// Counts its arrangements into a counter that outlives it.
class ArrangeCounter : public VLayout {
public:
    explicit ArrangeCounter(int* count) : count_(count) {}
    Size ArrangeChild(const std::vector<Control*>& items, Rect rect) override {
        ++*count_;
        return VLayout::ArrangeChild(items, rect);
    }

private:
    // Points outside the layout, because the count is read after the layout may have gone with its
    // box.
    int* count_;
};

TEST_F(BoxTest, PositionHandlerThatDestroysTheBoxEndsItsArrangement) {
    // The run that keeps the box shows that a normal SetPos arranges once. Without it, a count of
    // 0 in the other run would prove nothing.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "kept");
        test::HostWindow window;
        int arranged = 0;
        auto box = std::make_unique<Box>(new ArrangeCounter(&arranged));
        window.AttachSubtree(box.get(), nullptr);
        box->Add(new Control());
        box->AttachEvent(EventKind::PosChanged, [&](EventArgs*) {
            // The handler runs inside SetPos and before the arrangement, so SetPos has to notice
            // that its own box is gone.
            if (destroy) box.reset();
            return true;
        });
        // Clears what attaching and adding may have counted, so that just the SetPos below is
        // measured.
        arranged = 0;
        box->SetPos(Rect(0, 0, 100, 100));
        EXPECT_EQ(box == nullptr, destroy);
        EXPECT_EQ(arranged, destroy ? 0 : 1);
    }
}

// Counts the layout's estimates.
class CountingLayout : public VLayout {
public:
    Size EstimateSizeByChild(const std::vector<Control*>& items, Size available) override {
        ++calls;
        return VLayout::EstimateSizeByChild(items, available);
    }
    int calls = 0;
};

TEST_F(BoxTest, AutoSizedBoxReturnsItsCachedEstimate) {
    test::HostWindow window;
    // The box takes over the layout. This pointer stays good for reading the count as long as the
    // window keeps the box.
    auto* layout = new CountingLayout();
    Box& box = *new Box(layout);
    window.SetRoot(&box);
    // Automatic width and height make the box take its size from its children, which is what asks
    // the layout for an estimate.
    box.SetFixedWidth(PlaceHolder::kAuto);
    box.SetFixedHeight(PlaceHolder::kAuto);
    auto* a = new Control();
    a->SetFixedWidth(30);
    a->SetFixedHeight(10);
    box.Add(a);
    EXPECT_EQ(box.EstimateSize(Size{500, 500}), (Size{30, 10}));
    // The available size and the children are unchanged, so the second answer must come from the
    // cache and the count stays at 1.
    EXPECT_EQ(box.EstimateSize(Size{500, 500}), (Size{30, 10}));
    EXPECT_EQ(layout->calls, 1);
    a->SetFixedHeight(20);  // arranges the ancestors: the estimate is stale
    EXPECT_EQ(box.EstimateSize(Size{500, 500}), (Size{30, 20}));
    EXPECT_EQ(layout->calls, 2);
}

TEST_F(BoxTest, WindowRootGroupsAndNames) {
    test::HostWindow window;
    // A window refuses to take no root at all and reports it.
    EXPECT_FALSE(window.SetRoot(nullptr));
    auto* first = new Box();
    first->SetName(u"first");
    EXPECT_TRUE(window.SetRoot(first));
    EXPECT_EQ(window.FindControl(u"first"), first);
    std::weak_ptr<vbase::WeakFlag> old_root = first->GetWeakFlag();
    auto* second = new Box();
    auto* named = new Control();
    named->SetName(u"late");
    EXPECT_TRUE(window.SetRoot(second));
    EXPECT_FALSE(old_root.expired());  // deleted on the posted message
    fake_.RunUntilIdle();
    EXPECT_TRUE(old_root.expired());
    // The window's table of names has to learn of this control from the Add itself, since the root
    // was set before the control joined.
    EXPECT_TRUE(second->AddAt(named, 0));  // names of controls added later are entered too
    EXPECT_EQ(window.FindControl(u"late"), named);
    // This lookup ignores case and accepts null as the starting point, so LATE finds the control
    // named late.
    EXPECT_EQ(window.FindSubControl(nullptr, u"LATE"), named);

    EXPECT_TRUE(window.JoinOptionGroup(u"g", named));
    // Joining twice is refused, so a control stands once in its group.
    EXPECT_FALSE(window.JoinOptionGroup(u"g", named));
    ASSERT_NE(window.OptionGroupMembers(u"g"), nullptr);
    EXPECT_EQ(window.OptionGroupMembers(u"g")->size(), 1u);
    // When the last member leaves, the group itself is dropped: the lookup gives null and not an
    // empty list.
    window.LeaveOptionGroup(u"g", named);
    EXPECT_EQ(window.OptionGroupMembers(u"g"), nullptr);
}

TEST_F(BoxTest, EnablingAndVisibilityReachTheChildren) {
    Box box;
    auto* child = new Control();
    box.Add(child);
    // The child's own setting is never touched; its answer follows that of its parent.
    box.SetEnabled(false);
    EXPECT_FALSE(child->IsEnabled());
    box.SetEnabled(true);
    EXPECT_TRUE(child->IsEnabled());
    box.SetVisible(false);
    EXPECT_FALSE(child->IsVisible());
    box.SetVisible(true);
    EXPECT_TRUE(child->IsVisible());
    // The box is enabled and visible again at this point and still takes no place in the tab
    // order.
    EXPECT_FALSE(box.IsTabStop());
}

}  // namespace
}  // namespace ui
