/*
 * Checks tree nodes in two settings: placed directly in ordinary boxes, where visibility, clicks
 * and window binding work, and handed to a TreeView, which keeps them without showing them as
 * rows. A node has two separate links to its children, the box that owns them and the node list
 * that collapsing and binding follow, and the tests set up one or both. Settle() runs before
 * checks that depend on finished layout or removal.
 */
#include "ui/tree_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"
#include "ui/window.h"

namespace ui {
namespace {

class TreeViewTest : public test::ScrollFixture {
protected:
    // `child` under `parent`, owned by the parent's box.
    static TreeNode* Under(TreeNode* parent, TreeNode* child) {
        // Three separate steps: Add hands the child to the box, AddChildNode enters it in the node
        // list, and SetParentNode gives it the way back up that its visibility depends on.
        parent->Add(child);
        parent->AddChildNode(child);
        child->SetParentNode(parent);
        return child;
    }
    // The qualified call bypasses TreeNode's own IsVisible and reads the base class's answer,
    // which leaves collapsed ancestors out.
    static bool OwnFlags(const TreeNode* node) { return node->ListContainerElement::IsVisible(); }
};

TEST_F(TreeViewTest, CollapsingHidesEveryDescendantAndExpandingShowsThemAgain) {
    auto* a = new TreeNode();
    root_->Add(a);
    TreeNode* b = Under(a, new TreeNode());
    TreeNode* c = Under(b, new TreeNode());
    TreeNode* d = Under(a, new TreeNode());
    Settle();
    struct Case {
        TreeNode* collapsed;
        bool a, b, c, d;
    };
    // The tree is a with children b and d, and c under b. Collapsing b hides c alone; collapsing
    // c, a leaf, hides nothing, since a collapsed node stays visible itself.
    const Case cases[] = {{nullptr, true, true, true, true},
                          {a, true, false, false, false},
                          {b, true, true, false, true},
                          {c, true, true, true, true}};
    for (const Case& k : cases) {
        // Sets all four nodes each time, so no case inherits the collapsed node of the one before.
        for (TreeNode* node : {a, b, c, d}) node->SetExpanded(node != k.collapsed);
        EXPECT_EQ(a->IsVisible(), k.a);
        EXPECT_EQ(b->IsVisible(), k.b);
        EXPECT_EQ(c->IsVisible(), k.c);
        EXPECT_EQ(d->IsVisible(), k.d);
        // Collapsing must not touch the nodes' own flags; that is why expanding again needs
        // nothing restored.
        for (TreeNode* node : {a, b, c, d}) EXPECT_TRUE(OwnFlags(node));
    }
    // A hidden node hides its subtree too.
    for (TreeNode* node : {a, b, c, d}) node->SetExpanded(true);
    b->SetVisible(false);
    EXPECT_FALSE(c->IsVisible());
    EXPECT_TRUE(d->IsVisible());
}

TEST_F(TreeViewTest, AClickTogglesTheSenderArrangesTheTreeAndLetsLaterCallbacksRun) {
    auto* tree = new TreeView();
    root_->Add(tree);
    auto* node = new TreeNode();
    root_->Add(node);
    node->SetTreeView(tree);
    int later = 0;
    // The handler passes on OnClickItem's result. It has to be true, or the dispatch would stop
    // before the second callback and `later` would stay 0.
    node->AttachEvent(EventKind::Click, [node](EventArgs* args) { return node->OnClickItem(args); });
    node->AttachEvent(EventKind::Click, [&later](EventArgs*) { return ++later, true; });
    Settle();
    // Without this the arrange request checked after the click could be left over from setting up.
    ASSERT_FALSE(window_->IsArrangeNeeded());
    EventArgs click;
    click.kind = EventKind::Click;
    click.sender = node;
    node->DispatchEvent(&click);
    EXPECT_FALSE(node->IsExpanded());
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(window_->IsArrangeNeeded());
    // A direct call toggles as well, so the node, collapsed by the dispatched click, is expanded
    // again.
    EXPECT_TRUE(node->OnClickItem(&click));
    EXPECT_TRUE(node->IsExpanded());
    // The sender is never set here, so the call still returns true but toggles nothing.
    EventArgs from_nowhere;
    EXPECT_TRUE(node->OnClickItem(&from_nowhere));
    EXPECT_TRUE(node->IsExpanded());
}

TEST_F(TreeViewTest, BindingReachesChildNodesAndJoinsTheOptionGroup) {
    auto* holder = new Box();
    auto* node = new TreeNode();
    // The group is named before the node has a window; it can join only when root_->Add(holder)
    // binds the whole subtree.
    node->SetAttribute(u"group", u"g");
    holder->Add(node);
    // A child node known only through the node's list still gets the window.
    auto loose = std::make_unique<TreeNode>();
    node->AddChildNode(loose.get());
    loose->SetParentNode(node);
    root_->Add(holder);
    Settle();
    const std::vector<Control*>* members = window_->OptionGroupMembers(u"g");
    ASSERT_NE(members, nullptr);
    EXPECT_NE(std::find(members->begin(), members->end(), node), members->end());
    EXPECT_EQ(loose->GetWindow(), window_.get());
    EXPECT_EQ(loose->GetParent(), node);
    // The test owns this node, since it was never added to a box. Destroying it takes it out of
    // its parent's list, so no dangling pointer stays behind.
    loose.reset();
    EXPECT_TRUE(node->GetChildNodes().empty());
    // A node removed while expanded: its children forget it.
    auto* child = new TreeNode();
    node->Add(child);
    node->AddChildNode(child);
    child->SetParentNode(node);
    // Removing the child from the box must clear the node list too, although AddChildNode filled
    // that list separately.
    node->Remove(child);
    Settle();
    EXPECT_TRUE(node->GetChildNodes().empty());
    holder->Remove(node);
    Settle();
}

// The tree keeps what it is handed (no leak under LeakSanitizer) but shows none of it.
TEST_F(TreeViewTest, NodesInASkinTreeAreKeptButAreNoRows) {
    MarkupBuilder builder;
    builder.Create(u"<Window><TreeView name=\"tree\" indent=\"12\" scrollselect=\"true\">"
                   u"<TreeNode name=\"n1\"><TreeNode name=\"n2\"/></TreeNode><TreeNode name=\"n3\"/>"
                   u"</TreeView></Window>",
                   nullptr, window_.get(), root_);
    Settle();
    auto* tree = dynamic_cast<TreeView*>(window_->FindControl(u"tree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetIndent(), 12);
    EXPECT_TRUE(tree->IsScrollSelect());
    EXPECT_EQ(tree->GetCount(), 0);
    // The nodes are not registered with the window by name either, while the tree's own root node
    // is bound as usual.
    for (const char16_t* name : {u"n1", u"n2", u"n3"}) EXPECT_EQ(window_->FindControl(name), nullptr);
    EXPECT_EQ(tree->GetRootNode()->GetTreeView(), tree);
    EXPECT_EQ(tree->GetRootNode()->GetWindow(), window_.get());

    auto* more = new TreeNode();
    EXPECT_TRUE(tree->Add(more));
    // No pointer to this node is kept here, so only the tree can release it.
    EXPECT_TRUE(tree->AddAt(new TreeNode(), 0));
    // The calls report success although the count stays 0. `more` must not be used after this.
    EXPECT_TRUE(tree->Remove(more));
    EXPECT_TRUE(tree->RemoveAt(0));
    tree->RemoveAll();
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_EQ(tree->FindSelectable(0, true), -1);
    Settle();
    root_->Remove(tree);
    Settle();
}

}  // namespace
}  // namespace ui
