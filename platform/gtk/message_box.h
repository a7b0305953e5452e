#pragma once
// The GTK dialog behind the window layer's message box: its kind and buttons from the MB_* type,
// and the answer it gives. UI thread only.

#include <cstdint>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace platform::gtk {

// A modal dialog over `owner` (null: none) with the icon and buttons `type` asks for, each button
// answering its ID* value.
GtkWidget* NewMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, uint32_t type);

// What the box answers for the dialog's response: the button's value, else (closed otherwise)
// IDNO for MB_YESNO and IDCANCEL for the others.
int32_t MessageBoxAnswer(int response, uint32_t type);

// Runs a box until the user answers it (or EndWaitingBoxes), in a loop of its own; the answer.
int32_t RunMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, uint32_t type);
// Ends every box that waits, innermost first.
void EndWaitingBoxes();
// A box that waits has the keyboard while it is up: asked for another window of ours, or given one
// by the manager, it comes forward with it. False when none waits.
bool BoxTakesTheKeyboard();

}  // namespace platform::gtk
