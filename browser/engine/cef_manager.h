#pragma once
// Start-up and shutdown of the embedded browser: the process-wide web context, its data folders
// and the web-process extension of the page bridge, found in the folder "cef" beside the program.

#include <cstdint>
#include <functional>
#include <string>

#include "base/weak_callback.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vux_comp {

// The file name of the web-process extension inside the "cef" folder.
inline constexpr char kWebExtensionFileName[] = "libkesto_web_extension.so";

// The settings the start routine fills and Initialize completes.
struct CefSettings {
    std::u16string locale;
    int32_t windowless_rendering_enabled = 0;
    int32_t no_sandbox = 0;
    int32_t multi_threaded_message_loop = 0;
    std::u16string cache_path;
    std::u16string log_file;
};

class CefManager : public vbase::SupportWeakCallback {
public:
    // Replaces the message box and the exit when the "cef" folder is missing.
    using MissingFolderHook = std::function<void(const std::string& text, const std::string& title, int exit_code)>;

    static CefManager* GetInstance();

    // Without the folder "<exe dir>/cef": a modal message box, then the process ends with 0.
    void PrepareEnvironment();
    // Readies the web context over "<data folder>CefLocalStorage" with the extension of the
    // "cef" folder (made at its first use). False when the folder holds no extension module; a
    // data folder that cannot be created is not reported.
    bool Initialize(const std::u16string& data_folder, CefSettings& settings);
    // Stops the transfer loops, then releases the web context (after a successful Initialize).
    void Shutdown();

    // The web context every view is made in, made by the first call; none before Initialize or
    // after Shutdown.
    WebKitWebContext* web_context();
    // "<exe dir>/cef/" (with the trailing separator).
    std::u16string CefFolder() const;

    // Tests: another program folder, and the missing-folder hook.
    void SetModuleDirectoryForTesting(const std::u16string& dir) { module_dir_ = dir; }
    void SetMissingFolderHookForTesting(MissingFolderHook hook) { missing_folder_hook_ = std::move(hook); }

private:
    CefManager() = default;

    // The transfer loops ("browser-ui", "browser-file") live from Initialize to Shutdown.
    void StartTransferLoops();
    void StopTransferLoops();

    bool initialized_ = false;
    std::string data_folder_;
    std::string extensions_folder_;
    WebKitWebContext* context_ = nullptr;
    std::u16string module_dir_;
    MissingFolderHook missing_folder_hook_;
};

// The framework's shutdown, called once by the start routine after every worker has stopped.
void cef_shutdown();
// Scaling stays at 1 on this engine: nothing to do.
void cef_enable_highdpi_support();

}  // namespace vux_comp
