#pragma once
// The UI thread: thread 0, the toolkit on the GTK backend, and the windows that live as long as
// the process. The start routine runs it on the process's main thread:
//
//   RunStartRoutine(argc, argv, [] { return std::make_unique<MainThread>(); });

#include <string>

#include "base/framework_thread.h"

class CMainForm;
class LoginRegisterWnd;
namespace shell {
struct StartDecision;
}

class MainThread : public vbase::FrameworkThread {
public:
    // The title of the three windows.
    static constexpr const char16_t* kWindowTitle = u"Tovani便签";
    // WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX.
    static constexpr uint32_t kWindowStyle = 0xCE0000;

    MainThread();
    ~MainThread() override;

    // The main window while the loop runs (tests).
    CMainForm* main_form() const { return main_form_; }
    // The login window while the loop runs (tests).
    LoginRegisterWnd* login_window() const { return login_window_; }

protected:
    void Init() override;
    void Cleanup() override;

private:
    // The desktop widget and the login window, after the main window's first frame.
    void MakeOtherWindows(CMainForm* form, bool usable, const shell::StartDecision& decision);

    CMainForm* main_form_ = nullptr;
    LoginRegisterWnd* login_window_ = nullptr;
};
