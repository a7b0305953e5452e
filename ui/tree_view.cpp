/*
 * Nodes carry links to a parent node and child nodes, and a node counts as visible only while the
 * nodes above it are expanded and visible. A click flips the expanded flag and has the tree
 * arrange again. Controls handed to the tree become its property and lose the names they had
 * entered in the window.
 */
#include "ui/tree_view.h"

#include <vector>

#include "ui/attribute_values.h"
#include "ui/window.h"

namespace ui {

TreeNode::~TreeNode() {
    if (parent_node_) std::erase(parent_node_->child_nodes_, this);
    // Each child drops its back link, because its own destructor would otherwise erase it from the
    // list of a node that is gone.
    for (TreeNode* node : child_nodes_) node->parent_node_ = nullptr;
}

void TreeNode::SetWindow(Window* window, PlaceHolder* parent, bool init) {
    for (TreeNode* node : child_nodes_) node->SetWindow(window, this, init);
    // The option binding joins the node's group when `init` is set.
    ListContainerElement::SetWindow(window, parent, init);
}

bool TreeNode::IsVisible() const {
    if (!ListContainerElement::IsVisible()) return false;
    // The check climbs parent by parent: with A above B above C, collapsing A hides C although B
    // is still expanded.
    return !parent_node_ || (parent_node_->IsExpanded() && parent_node_->IsVisible());
}

void TreeNode::SetInternalVisible(bool visible) {
    Control::SetInternalVisible(visible);
    const bool shown = ListContainerElement::IsVisible();
    for (Control* child : items_) child->SetInternalVisible(shown);
}

bool TreeNode::OnClickItem(EventArgs* args) {
    auto* node = args ? dynamic_cast<TreeNode*>(args->sender) : nullptr;
    if (!node) return true;
    node->SetExpanded(!node->IsExpanded());
    if (TreeView* tree = node->GetTreeView()) tree->Arrange();
    return true;
}

TreeView::TreeView() : ListBox(new VLayout()), root_node_(std::make_unique<TreeNode>()) {
    root_node_->SetTreeView(this);
}

// The kept children and the root go before the list's own rows.
TreeView::~TreeView() = default;

void TreeView::SetWindow(Window* window, PlaceHolder* parent, bool init) {
    ListBox::SetWindow(window, parent, init);
    // The root is bound beside the tree, under the tree's own parent, and only once there is such
    // a parent.
    if (PlaceHolder* above = GetParent()) root_node_->SetWindow(window, above, init);
}

void TreeView::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"indent") {
        indent_ = AttributeValue::ToInt(value);
        return;
    }
    ListBox::SetAttribute(name, value);
}

namespace {

// A kept subtree may have entered its names while it was built; it must not be found by them.
void ForgetNames(Window* window, Control* control) {
    // ForgetControl erases the entry by name whichever control it maps to, so the lookup must
    // first prove that the name leads to this control.
    if (const std::u16string name = control->GetName(); !name.empty() && window->FindControl(name) == control)
        window->ForgetControl(control);
    if (auto* box = dynamic_cast<Box*>(control))
        for (int i = 0; i < box->GetCount(); ++i) ForgetNames(window, box->GetItemAt(static_cast<size_t>(i)));
}

}  // namespace

bool TreeView::Add(Control* child) {
    if (!child) return true;
    kept_.emplace_back(child);
    if (Window* window = GetWindow()) ForgetNames(window, child);
    return true;
}

bool TreeView::AddAt(Control* child, size_t) { return Add(child); }

bool TreeView::Remove(Control*) { return true; }

bool TreeView::RemoveAt(size_t) { return true; }

void TreeView::RemoveAll() {}

}  // namespace ui
