#pragma once
// The desktop widget's four lists (to-dos, notes, check-ins, accounting items) as the window
// drives them: its timers and its list-ready message call these operations on the UI thread.
// The window owns one; without a filled-in implementation the lists stay as the skin made them.

#include <string>
#include <vector>

#include "storage/record_note.h"
#include "storage/record_todo.h"
#include "ui/control_ref.h"
#include "ui/list_box.h"
#include "ui/tab_box.h"

namespace ui {
class Window;
}  // namespace ui

class DesktopWidgetWndEx;

namespace desk_widget {

// The today pages' controls as the skin names them: the four lists, the notices of an empty to-do
// or note list, and the tab box that shows one page. Null where the skin has none, and once
// deleted: a skin may put one inside a list the program empties.
struct TodayControls {
    ui::ControlRef<ui::ListBox> tasks;
    ui::ControlRef<ui::ListBox> notes;
    ui::ControlRef<ui::ListBox> clockin;
    ui::ControlRef<ui::ListBox> account;
    ui::ControlRef<ui::Control> no_task;
    ui::ControlRef<ui::Control> no_note;
    ui::ControlRef<ui::TabBox> tabs;
};
TodayControls FindTodayControls(ui::Window& window);

class WidgetLists {
public:
    virtual ~WidgetLists() = default;
    // Once, after the window found its controls.
    virtual void Attach(DesktopWidgetWndEx* widget) {}
    // Every 1000 ms: starts the note and to-do load on the widget's worker loop.
    virtual void PostListLoad() {}
    // The load's result (UM_DESKWIDGET_LISTS_READY); either may be null. The window frees both
    // vectors afterwards.
    virtual void FillLists(std::vector<Kesto::FileObject>* notes, std::vector<TodoObj>* todos) {}
    // Every 1000 ms, before the screen-size check.
    virtual void LoadTodayCheckins() {}
    // Every 500 ms.
    virtual void LoadTodayBills() {}
    // "opt_expand" selected (also a row selection of "list_clockin"): the accounting list is
    // emptied so that it refills with expense items.
    virtual void ClearBills() {}
};

}  // namespace desk_widget

// The to-do rows tell the widget when their check box changes (the id as UTF-8).
class INotifyTaskItemCheckBoxSelectChanged {
public:
    virtual ~INotifyTaskItemCheckBoxSelectChanged() = default;
    virtual void OnChecked(const std::string& id) = 0;
    virtual void OnUnchecked(const std::string& id) = 0;
};
