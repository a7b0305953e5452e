#pragma once
// The desktop widget's four lists (to-dos, notes, check-ins, accounting items) as the window
// drives them: its timers and its list-ready message call these operations on the UI thread.
// The window owns one; without a filled-in implementation the lists stay as the skin made them.

#include <string>
#include <vector>

#include "storage/record_note.h"
#include "storage/record_todo.h"

namespace ui {
class ListBox;
}

class DesktopWidgetWndEx;

namespace desk_widget {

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
