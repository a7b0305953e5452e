// The file and folder dialogs, for real under Xvfb: a GLib timeout finds the modal dialog while
// gtk_dialog_run waits, checks it and answers it (never blocking for good: past the time limit it
// cancels).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/file_dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Registered through g_env below, so gtest runs SetUp once before the first test and TearDown once
// after the last. Both variables have to be in place before gtk::Initialize, because GDK chooses
// its backend and GSettings its storage at first use.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        // The chooser saves its settings; keep them in memory rather than look for dconf's bus.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // A fatal failure here makes gtest skip the tests themselves, so a missing display gives
        // one clear message instead of a failure in each dialog test.
        ASSERT_TRUE(gtk::Initialize()) << "no X display";
    }
    void TearDown() override { gtk::Shutdown(); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) { return DefWindowProc(h, m, w, l); }

// Walks GTK's own list of toplevels, because the Run functions block and hand out no pointer to
// their dialog. A dialog that exists but is not mapped yet counts as absent, so steps never touch
// one that is still being set up. Returns null when none is up.
GtkFileChooserDialog* ShownDialog() {
    GtkFileChooserDialog* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            found = GTK_FILE_CHOOSER_DIALOG(it->data);
    // The list is the caller's, the windows in it are not: free the list and leave the widgets
    // alone.
    g_list_free(all);
    return found;
}

// Called every 20 ms with the shown dialog until it returns true (it has answered the dialog).
struct Driver {
    // Runs inside the dialog's own main loop. Returning false asks for another call on the next
    // tick.
    std::function<bool(GtkFileChooserDialog*)> step;
    gint64 deadline = 0;
    bool timed_out = false;
    // Tells Drive whether Tick has already removed its own source.
    bool finished = false;
};

// Runs from the nested main loop that the modal dialog spins. Until the deadline it passes the
// dialog to the step; afterwards it cancels the dialog, so that the blocked call can return.
gboolean Tick(gpointer data) {
    auto* d = static_cast<Driver*>(data);
    GtkFileChooserDialog* dialog = ShownDialog();
    if (g_get_monotonic_time() > d->deadline) {
        d->timed_out = true;
        if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        // With no dialog to cancel at the deadline the timer stays alive, so one that shows up
        // later is cancelled on the next tick instead of blocking for good.
        d->finished = dialog != nullptr;
    } else if (dialog && d->step(dialog)) {
        d->finished = true;
    }
    return d->finished ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Starts the timer, then makes the blocking call `run`, whose main loop fires Tick; the result of
// `run` is handed back. The deadline is 15 seconds from now, in the microseconds of
// g_get_monotonic_time.
template <typename Run>
auto Drive(std::function<bool(GtkFileChooserDialog*)> step, Run run) {
    Driver d{std::move(step), g_get_monotonic_time() + 15 * G_USEC_PER_SEC};
    // Tick gets a pointer to a local, so the source must be gone before this function returns.
    const guint source = g_timeout_add(20, Tick, &d);
    auto result = run();
    // A finished Tick returned G_SOURCE_REMOVE, and removing an id twice makes GLib complain. If
    // `run` returned without an answer from the step, the source is still there and would point at
    // a dead Driver.
    if (!d.finished) g_source_remove(source);
    EXPECT_FALSE(d.timed_out);
    return result;
}

// Selects `path` and accepts once the chooser reports it (the folder loads asynchronously).
std::function<bool(GtkFileChooserDialog*)> Choose(const std::string& path, bool folder = false) {
    // std::function copies its closure, so the flag sits behind a shared pointer and all copies
    // agree on whether the selection was already requested.
    auto asked = std::make_shared<bool>(false);
    return [path, folder, asked](GtkFileChooserDialog* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (!*asked) {
            *asked = true;
            if (folder) gtk_file_chooser_set_current_folder(chooser, path.c_str());
            else gtk_file_chooser_select_filename(chooser, path.c_str());
            // The first tick only makes the request. Later ticks compare what the chooser reports,
            // because accepting at once could return the previous selection or none.
            return false;
        }
        gchar* now = folder ? gtk_file_chooser_get_current_folder(chooser) : gtk_file_chooser_get_filename(chooser);
        // An exact string comparison: `path` must be spelled as the chooser reports it, absolute
        // and without a trailing slash.
        const bool ready = now && path == now;
        g_free(now);
        if (ready) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return ready;
    };
}

// Asks the filter about a bare display name, so no file of that name has to exist. The `contains`
// flag tells GTK which field of the info is filled in.
bool FilterShows(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // HOME has to be set, as the path is built straight from getenv's result. The spaces in
        // the folder names check that paths come back unescaped.
        dir_ = fs::path(std::getenv("HOME")) / "dialog files";
        fs::create_directories(dir_ / "sub folder");
        // The folder dialog is expected to start here, so the folder must exist before that dialog
        // opens.
        fs::create_directories(fs::path(std::getenv("HOME")) / "Desktop");
        // Upper case on purpose: the "*.png" pattern of kPictures has to match it.
        std::ofstream(dir_ / "A.PNG") << "x";
        std::ofstream(dir_ / "b.txt") << "x";
        WindowClass c;
        c.name = u"DialogParent";
        c.procedure = &Proc;
        RegisterClass(c);
        parent_ = CreateWindowEx(0, u"DialogParent", u"main", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, {}, nullptr);
    }
    void TearDown() override { DestroyWindow(parent_); }

    fs::path dir_;
    WindowHandle parent_;
};

// Each entry is a label and a list of patterns separated by semicolons. The order matters: the
// open test expects the first entry to be the preselected filter.
const std::vector<gtk::FileDialogFilter> kPictures = {{"图片文件(.png, .jpg, .bmp)", "*.png;*.jpg;*.bmp"},
                                                     {"所有文件(*.*)", "*.*"}};

TEST(FileDialogPattern, WindowsPatternsBecomeCaseInsensitive) {
    // Each ASCII letter becomes a bracket pair that matches both cases, while digits, wildcards
    // and other characters stay as they are: "*.MP3" gives "*.[mM][pP]3".
    EXPECT_EQ(gtk::CaseInsensitivePattern("*.png"), "*.[pP][nN][gG]");
    EXPECT_EQ(gtk::CaseInsensitivePattern("*.MP3"), "*.[mM][pP]3");
    // "*.*" has to match names without a dot too, such as the README checked in the open test, so
    // it turns into a plain "*".
    EXPECT_EQ(gtk::CaseInsensitivePattern("*.*"), "*");
    EXPECT_EQ(gtk::CaseInsensitivePattern("名*.txt"), "名*.[tT][xX][tT]");
}

TEST_F(FileDialog, OpenShowsTitleParentFiltersAndReturnsTheChosenFile) {
    const std::string file = (dir_ / "A.PNG").string();
    bool checked = false;
    // Made once, outside the step, so that its request flag survives from tick to tick.
    auto choose = Choose(file);
    auto path = Drive(
        [&](GtkFileChooserDialog* dialog) {
            // The step runs on several ticks, but the dialog's properties need checking on the
            // first one only.
            if (!checked) {
                checked = true;
                EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择文件");
                EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))), gtk::NativeWindow(parent_));
                EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
                GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
                EXPECT_EQ(g_slist_length(filters), 2u);
                // EXPECT does not stop the test, so the length is tested again before
                // `filters->next` is followed.
                if (g_slist_length(filters) == 2) {
                    auto* pictures = GTK_FILE_FILTER(filters->data);
                    auto* all = GTK_FILE_FILTER(filters->next->data);
                    EXPECT_STREQ(gtk_file_filter_get_name(pictures), "图片文件(.png, .jpg, .bmp)");
                    EXPECT_STREQ(gtk_file_filter_get_name(all), "所有文件(*.*)");
                    EXPECT_EQ(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog)), pictures);
                    EXPECT_TRUE(FilterShows(pictures, "A.PNG"));
                    EXPECT_TRUE(FilterShows(pictures, "c.Jpg"));
                    EXPECT_FALSE(FilterShows(pictures, "b.txt"));
                    EXPECT_TRUE(FilterShows(all, "b.txt"));
                    EXPECT_TRUE(FilterShows(all, "README"));
                }
                // Frees the list cells only; the filters belong to the chooser.
                g_slist_free(filters);
            }
            return choose(dialog);
        },
        [&] { return gtk::RunOpenFileDialog(parent_, "选择文件", kPictures); });
    EXPECT_EQ(path, file);
    EXPECT_EQ(ShownDialog(), nullptr);
}

TEST_F(FileDialog, CancelAndClosingTheWindowAreCancelled) {
    auto cancel = [](GtkFileChooserDialog* d) {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        return true;
    };
    // Closing goes through the window's delete event, which ends gtk_dialog_run with a different
    // response from Cancel. Both have to come out as nullopt.
    auto close = [](GtkFileChooserDialog* d) {
        gtk_window_close(GTK_WINDOW(d));
        return true;
    };
    EXPECT_EQ(Drive(cancel, [&] { return gtk::RunOpenFileDialog(parent_, "选择文件", kPictures); }), std::nullopt);
    EXPECT_EQ(Drive(close, [&] { return gtk::RunOpenFileDialog(parent_, "选择文件", kPictures); }), std::nullopt);
    EXPECT_EQ(Drive(close, [&] { return gtk::RunSaveFileDialog("保存文件", kPictures, "x.png"); }), std::nullopt);
    EXPECT_EQ(Drive(cancel, [&] { return gtk::RunFolderDialog(parent_, "请选择目录"); }), std::nullopt);
}

TEST_F(FileDialog, SaveProposesTheNameAndReturnsANewFileWithoutAsking) {
    std::ofstream(dir_ / "old.png") << "x";
    // One name that does not exist yet and one that does: both must be returned after a single
    // accept.
    for (const std::string name : {"new file.png", "old.png"}) {
        const std::string expected = (dir_ / name).string();
        bool asked = false;
        auto path = Drive(
            [&](GtkFileChooserDialog* dialog) {
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                if (!asked) {
                    asked = true;
                    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "保存文件");
                    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
                    gchar* proposed = gtk_file_chooser_get_current_name(chooser);
                    EXPECT_STREQ(proposed, name.c_str());
                    g_free(proposed);
                    // Changing the folder leaves the proposed name in place, so the chooser should
                    // come to report dir_ plus that name, for example "dialog files/new file.png".
                    // Later ticks wait for that.
                    gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
                    return false;
                }
                gchar* now = gtk_file_chooser_get_filename(chooser);
                const bool ready = now && expected == now;
                g_free(now);
                // An existing file is taken as it is: no question pops up over the dialog.
                if (ready) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                return ready;
            },
            [&] { return gtk::RunSaveFileDialog("保存文件", kPictures, name); });
        EXPECT_EQ(path, expected);
        EXPECT_EQ(ShownDialog(), nullptr);
    }
}

TEST_F(FileDialog, FolderDialogStartsOnTheDesktopAndReturnsAFolder) {
    const std::string folder = (dir_ / "sub folder").string();
    bool checked = false;
    auto choose = Choose(folder, true);
    auto path = Drive(
        [&](GtkFileChooserDialog* dialog) {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            if (!checked) {
                // The start folder is known once the chooser has loaded it.
                gchar* now = gtk_file_chooser_get_current_folder(chooser);
                // Not loaded yet: `checked` stays false, so the next tick tries again. Once the
                // folder is known, the same tick goes on to `choose`, which moves the chooser to
                // the wanted folder; checking the start folder any later would see the wrong one.
                if (!now) return false;
                checked = true;
                EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "请选择目录");
                EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))), gtk::NativeWindow(parent_));
                EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
                EXPECT_TRUE(gtk_file_chooser_get_local_only(chooser));
                // No user-dirs.dirs in the test's home: the desktop folder is ~/Desktop.
                EXPECT_EQ(std::string(now), (fs::path(std::getenv("HOME")) / "Desktop").string());
                g_free(now);
            }
            return choose(dialog);
        },
        [&] { return gtk::RunFolderDialog(parent_, "请选择目录"); });
    EXPECT_EQ(path, folder);
}

}  // namespace
