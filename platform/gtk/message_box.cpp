/*
 * Turns MB_* bits into a modal GTK dialog, runs it in a nested loop and keeps a stack of the
 * dialogs still waiting. RunMessageBox lists its dialog, blocks, then unlists and destroys it.
 * EndWaitingBoxes and BoxTakesTheKeyboard reach open dialogs through that stack.
 */
#include "platform/gtk/message_box.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/gtk/activation.h"
#include "platform/window/window_defs.h"

namespace platform::gtk {
namespace {

// Never deleted, so the list stays usable while statics are destroyed at exit.
std::vector<GtkDialog*>& Waiting() {
    static std::vector<GtkDialog*>* boxes = new std::vector<GtkDialog*>();  // outermost first
    return *boxes;
}

}  // namespace

GtkWidget* NewMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, uint32_t type) {
    const uint32_t icon = type & 0xF0;
    const GtkMessageType kind = icon == MB_ICONERROR      ? GTK_MESSAGE_ERROR
                                : icon == MB_ICONWARNING  ? GTK_MESSAGE_WARNING
                                : icon == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                                                          : GTK_MESSAGE_INFO;
    const uint32_t buttons = type & 0x0F;
    // Passing the text through "%s" shows a percent sign in it literally.
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Yes", IDYES);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_No", IDNO);
        if (buttons == MB_YESNOCANCEL) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", IDCANCEL);
    } else {
        // Button sets other than the yes/no ones get OK, so the dialog has at least one button.
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", IDOK);
        if (buttons == MB_OKCANCEL) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", IDCANCEL);
    }
    return dialog;
}

int32_t MessageBoxAnswer(int response, uint32_t type) {
    // GTK's own responses are negative and the buttons' ID* values positive: closing an MB_YESNO
    // box gives -4, answered as IDNO.
    if (response > 0) return response;
    return (type & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
}

int32_t RunMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, uint32_t type) {
    GtkWidget* dialog = NewMessageBox(owner, text, caption, type);
    Waiting().push_back(GTK_DIALOG(dialog));
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    // Unlisted before it is destroyed, so the list holds no dangling dialog.
    Waiting().erase(std::find(Waiting().begin(), Waiting().end(), GTK_DIALOG(dialog)));
    gtk_widget_destroy(dialog);
    return MessageBoxAnswer(answer, type);
}

// A response only tells gtk_dialog_run to quit; entries are erased as those calls return, not
// during this walk.
void EndWaitingBoxes() {
    // Innermost first: a nested box's loop returns before the one it runs inside.
    for (auto it = Waiting().rbegin(); it != Waiting().rend(); ++it) gtk_dialog_response(*it, GTK_RESPONSE_DELETE_EVENT);
}

bool BoxTakesTheKeyboard() {
    if (Waiting().empty()) return false;
    ActivateNativeWindow(GTK_WIDGET(Waiting().back()));
    return true;
}

}  // namespace platform::gtk
