#pragma once
// A list whose rows are nodes that expand and collapse: a collapsed node hides its whole subtree.
// The tree's own child operations accept nothing, so a tree stays empty of rows; the node's
// visibility rule, its expand toggle and its window binding are what works.
//
// Ownership: the tree owns its invisible root node and every child handed to its Add/AddAt (kept
// apart: never rows, never painted or found). A node's child-node list only refers to nodes
// owned by the boxes they are children of. Thread: the UI thread only.

#include <memory>
#include <vector>

#include "ui/list_box.h"

namespace ui {

class TreeView;

class TreeNode : public ListContainerElement {
public:
    TreeNode() = default;
    // Leaves its parent's list and lets its children forget it: nodes die with their boxes.
    ~TreeNode() override;

    using ListContainerElement::SetWindow;
    void SetWindow(Window* window, PlaceHolder* parent, bool init) override;
    // Its own flags, and every node above expanded and visible.
    bool IsVisible() const override;
    void SetInternalVisible(bool visible) override;
    // An event callback: the sending node toggles and its tree arranges again; always true.
    virtual bool OnClickItem(EventArgs* args);

    int GetLevel() const { return level_; }
    bool IsExpanded() const { return expanded_; }
    void SetExpanded(bool expanded) { expanded_ = expanded; }
    TreeView* GetTreeView() const { return tree_view_; }
    void SetTreeView(TreeView* tree) { tree_view_ = tree; }
    TreeNode* GetParentNode() const { return parent_node_; }
    void SetParentNode(TreeNode* node) { parent_node_ = node; }
    const std::vector<TreeNode*>& GetChildNodes() const { return child_nodes_; }
    void AddChildNode(TreeNode* node) { child_nodes_.push_back(node); }

private:
    int level_ = -1;
    bool expanded_ = true;
    TreeView* tree_view_ = nullptr;
    TreeNode* parent_node_ = nullptr;
    std::vector<TreeNode*> child_nodes_;
};

class TreeView : public ListBox {
public:
    TreeView();
    ~TreeView() override;

    using ListBox::SetWindow;
    void SetWindow(Window* window, PlaceHolder* parent, bool init) override;
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    // Accepted and kept apart: true, and no row changes.
    bool Add(Control* child) override;
    bool AddAt(Control* child, size_t index) override;
    bool Remove(Control* child) override;
    bool RemoveAt(size_t index) override;
    void RemoveAll() override;

    int GetIndent() const { return indent_; }
    TreeNode* GetRootNode() const { return root_node_.get(); }

private:
    int indent_ = 0;
    std::unique_ptr<TreeNode> root_node_;
    std::vector<std::unique_ptr<Control>> kept_;
};

}  // namespace ui
