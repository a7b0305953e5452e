#include "browser/engine/cef_manager.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "browser/engine/offscreen_view.h"
#include "browser/transfer/transfer_threads.h"
#include "platform/private_files.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

constexpr char kMissingFolderText[] = "请解压Cef.rar压缩包";
constexpr char kMissingFolderTitle[] = "提示";

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CefManager* CefManager::GetInstance() {
    static CefManager instance;
    return &instance;
}

std::u16string CefManager::CefFolder() const {
    return (module_dir_.empty() ? vbase::CurrentModuleDirectory() : module_dir_) + u"cef/";
}

void CefManager::PrepareEnvironment() {
    std::string folder = vbase::Utf16ToUtf8(CefFolder());
    folder.pop_back();
    if (IsDirectory(folder)) return;
    if (missing_folder_hook_) {
        missing_folder_hook_(kMissingFolderText, kMissingFolderTitle, 0);
        return;
    }
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                                kMissingFolderText);
        gtk_window_set_title(GTK_WINDOW(box), kMissingFolderTitle);
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    }
    std::exit(0);
}

bool CefManager::Initialize(const std::u16string& data_folder, CefSettings& settings) {
    if (initialized_) return true;
    // The module stands for the framework library: without it there is no page bridge.
    const std::string cef = vbase::Utf16ToUtf8(CefFolder());
    if (!IsFile(cef + kWebExtensionFileName)) {
        platform::Trace("embedded browser: no " + std::string(kWebExtensionFileName) + " in " + cef + "\n");
        return false;
    }

    // Cookies and web storage are the user's: the folder is private, and one that is not this
    // user's (a link planted there, another owner) is not used at all.
    const std::string folder = vbase::Utf16ToUtf8(data_folder);
    if (!platform::SecureProgramFolder(folder) && platform::IsRefusedPath(folder)) {
        platform::Trace("embedded browser: the data folder " + folder + " is not the user's\n");
        return false;
    }
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    settings.cache_path = data_folder + u"CefLocalStorage";
    settings.log_file = data_folder + u"cef.log";
    vbase::CreateDirectoryTree(settings.cache_path);

    data_folder_ = vbase::Utf16ToUtf8(settings.cache_path);
    extensions_folder_ = cef;
    initialized_ = true;

    StartTransferLoops();
    SetOffscreenBrowserMaker(&CreateOffscreenBrowser);
    return true;
}

WebKitWebContext* CefManager::web_context() {
    // The engine sets up its display (EGL, the GL driver) with its context: a few hundred
    // milliseconds that a window's first frame need not wait for.
    if (context_ || !initialized_) return context_;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder_.c_str(), "base-cache-directory", data_folder_.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    g_object_unref(manager);
    webkit_web_context_set_web_extensions_directory(context_, extensions_folder_.c_str());
    // The web processes decide which documents are our own pages as this process does. The
    // folder's name is bytes, not necessarily UTF-8.
    const std::string own_pages = OwnPagesFolder();
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_, g_variant_new("(s^ay)", KESTO_VERSION, own_pages.c_str()));
    webkit_web_context_set_sandbox_enabled(context_, FALSE);
    return context_;
}

void CefManager::Shutdown() {
    if (!initialized_) return;
    initialized_ = false;
    SetOffscreenBrowserMaker(nullptr);
    StopTransferLoops();
    if (context_) g_object_unref(context_);
    context_ = nullptr;
}

// The URL requests' two loops live as long as the engine: shutdown ends them before the web
// context goes.
void CefManager::StartTransferLoops() {
    if (!StartTransferThreads()) platform::Trace("embedded browser: the transfer threads did not start\n");
}

void CefManager::StopTransferLoops() { StopTransferThreads(); }

void cef_shutdown() { CefManager::GetInstance()->Shutdown(); }

void cef_enable_highdpi_support() {}

}  // namespace vux_comp
