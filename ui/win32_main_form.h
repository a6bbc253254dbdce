#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/form_behaviour.h"
#include "ui/form_skin.h"
#include "ui/win32_font.h"
#include "ui/win32_form_reporter.h"
#include "ui/win32_loaded_library.h"
#include "update/command.h"

namespace Corvel {

// The controls' identifiers: how tests and accessibility tools tell them apart.
enum ControlId : int { idPB_Firm = 1, idB_Download = 2, idLabel1 = 3, idUpdateText = 4 };

// The updater's window in the system's own controls: a heading, the "Update" button, the status line and
// the progress bar. What a click, a close and the operation's end do is FormBehaviour's; this class draws
// it. Create it, show it and run it on one thread, which then is the window's thread.
class MainForm final : private FormSkin {
public:
    // `fileName` is the image to send; empty means "firmware.hex".
    explicit MainForm(const std::string& fileName);
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    HWND handle() const { return window_; }
    // The window's update controller.
    Command& controller() { return *command; }
    void show(int how);
    // Handles the thread's messages until the window is gone; returns the exit status.
    int run();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void InitializeComponent();
    void B_Download_Click();
    void MainForm_Load();
    // Places the controls and sizes the window for `dpi`, with fonts made for it.
    void layOut(UINT dpi);
    int scaled(int pixels) const;
    void onClose();
    void onDestroy();
    void onActivate(WPARAM state);
    void onDpiChanged(UINT dpi, const RECT& suggested);
    LRESULT onColourStatic(HDC context);

    void setStatus(const std::string& text) override;
    void repaintNow() override;
    void enableUpdateButton(bool enabled) override;
    bool updateButtonEnabled() const override;
    void focusUpdateButton() override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void hideWindow() override;
    void dropReports() override;
    void followOperation(bool on) override;
    void quit() override;

    LoadedLibrary richEdit_{L"msftedit.dll"};  // registers the status text's class
    HWND window_ = nullptr;
    HWND PB_Firm = nullptr;
    HWND B_Download = nullptr;
    HWND label1 = nullptr;
    HWND updateText = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    FontHandle buttonFont_;
    FontHandle headingFont_;
    FontHandle statusFont_;

    std::unique_ptr<FormReporter> reporter_;
    std::unique_ptr<Command> command;  // stops and goes before what it reports into
    std::unique_ptr<FormBehaviour> behaviour_;
};

}  // namespace Corvel
