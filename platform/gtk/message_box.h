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

}  // namespace platform::gtk
