/*
 * Builds the updater's window from Win32 controls and runs its message loop. The constructor makes
 * the window and controls first, then the reporter bound to their handles, the Command that
 * reports through it, and the FormBehaviour that drives them both. windowProcedure finds the form
 * through the pointer stored at WM_NCCREATE and passes each message to onMessage. Report messages
 * go to the reporter; clicks, timer ticks, loading and closing go to FormBehaviour, which answers
 * through the FormSkin overrides at the end. show comes before run.
 */
#include "ui/win32_main_form.h"

#include <commctrl.h>
#include <richedit.h>

#include "ui/win32_text.h"
#include "ui/window_texts.h"
#include "update/texts.h"

namespace Corvel {
namespace {

constexpr const wchar_t* windowClass = L"ZPQ4810MainForm";
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // fixed, no maximise
constexpr int clientWidth = 466;
constexpr int clientHeight = 236;
constexpr UINT_PTR operationTimer = 1;
// While an operation is followed, its progress is checked on each tick of this interval.
constexpr UINT operationTimerMs = 50;
constexpr int appIconId = 1;

// Point sizes in hundredths, so that 8.25 is exact.
HFONT arial(int hundredthsOfPoint, bool bold, UINT dpi) {
    // A negative height asks for a character height. Dividing by 7200 (72 points per inch, in
    // hundredths) gives pixels: at 96 dpi, 825 gives 825*96/7200 = 11 and 1200 gives 16.
    return CreateFontW(-MulDiv(hundredthsOfPoint, static_cast<int>(dpi), 7200), 0, 0, 0,
                       bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
}

void registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // If the class is already registered in this process, it is used as it stands.
    if (GetClassInfoExW(instance, windowClass, &existing)) return;
    WNDCLASSEXW windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.lpfnWndProc = procedure;
    windowClassInfo.hInstance = instance;
    windowClassInfo.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(appIconId));
    windowClassInfo.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(appIconId), IMAGE_ICON,
                                                            GetSystemMetrics(SM_CXSMICON),
                                                            GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClassInfo.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClassInfo.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClassInfo.lpszClassName = windowClass;
    RegisterClassExW(&windowClassInfo);
}

HWND makeControl(const wchar_t* className, const std::wstring& text, DWORD style, HWND parent, int id) {
    // Each control starts with no size; layOut places it. The identifier goes in the menu slot, as
    // it does for any child window.
    return CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

MainForm::MainForm(const std::string& fileName) {
    InitializeComponent();
    // The reporter needs the handles that InitializeComponent made, so it comes after it. The exit
    // callback reaches behaviour_, which is set by the time the constructor ends.
    reporter_ = std::make_unique<FormReporter>(window_, updateText, PB_Firm, [this] { behaviour_->exitRequested(); });
    // The one reporter serves as main window, progress bar and status text.
    command = std::make_unique<Command>(*reporter_, *reporter_, *reporter_);
    command->fileName = fileName.empty() ? Texts::defaultImage : fileName;
    behaviour_ = std::make_unique<FormBehaviour>(static_cast<FormSkin&>(*this), *command);
}

MainForm::~MainForm() {
    reporter_->shutdown();  // an operation waiting on a box must not wait for a window that is going
    command.reset();
    // Destroying the window sends WM_DESTROY; onDestroy then shuts the reporter again and posts
    // the quit message.
    if (IsWindow(window_)) DestroyWindow(window_);
}

void MainForm::InitializeComponent() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    registerWindowClass(instance, &MainForm::windowProcedure);
    // Passing this as the creation parameter lets windowProcedure bind the form at WM_NCCREATE,
    // ahead of later messages. The size given here is replaced once the dpi is known.
    window_ = CreateWindowExW(0, windowClass, widen(Texts::windowTitle).c_str(), windowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, clientWidth, clientHeight, nullptr, nullptr, instance, this);
    if (!window_) return;
    dpi_ = GetDpiForWindow(window_);

    // Created in their tab order: the progress bar and the label take no focus, so Tab goes from "Update"
    // to the status text and back.
    PB_Firm = makeControl(PROGRESS_CLASSW, L"", 0, window_, idPB_Firm);
    SendMessageW(PB_Firm, PBM_SETSTEP, 1, 0);
    B_Download = makeControl(WC_BUTTONW, widen(Texts::updateButton), WS_TABSTOP | BS_PUSHBUTTON, window_,
                             idB_Download);
    label1 = makeControl(WC_STATICW, widen(Texts::heading), SS_LEFT | SS_NOPREFIX, window_, idLabel1);
    updateText = makeControl(MSFTEDIT_CLASS, L"", WS_TABSTOP | ES_MULTILINE | ES_READONLY, window_, idUpdateText);
    // With the window's face colour behind it, the read-only status text sits on the same
    // background as the rest of the form.
    SendMessageW(updateText, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));

    layOut(dpi_);
    // The client size is scaled for the dpi and then grown by the frame. At 144 dpi, 466x236
    // becomes 699x354 before the frame is added.
    RECT frame{0, 0, scaled(clientWidth), scaled(clientHeight)};
    AdjustWindowRectExForDpi(&frame, windowStyle, FALSE, 0, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int MainForm::scaled(int pixels) const {
    // MulDiv rounds to nearest: at 120 dpi, 22 becomes 27.5 and so 28.
    return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void MainForm::layOut(UINT dpi) {
    dpi_ = dpi;
    // Fonts are made anew for each dpi; 825 hundredths is 8.25 points.
    FontHandle buttonFont(arial(825, false, dpi));
    FontHandle headingFont(arial(1200, true, dpi));
    FontHandle statusFont(arial(1200, false, dpi));
    SendMessageW(B_Download, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont.get()), TRUE);
    SendMessageW(label1, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont.get()), TRUE);
    SendMessageW(updateText, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont.get()), TRUE);
    // The old fonts go only once no control uses them.
    buttonFont_ = std::move(buttonFont);
    headingFont_ = std::move(headingFont);
    statusFont_ = std::move(statusFont);

    // The progress bar runs along the whole bottom edge; the label is as large as its text.
    MoveWindow(PB_Firm, 0, scaled(214), scaled(clientWidth), scaled(22), TRUE);
    MoveWindow(B_Download, scaled(148), scaled(78), scaled(166), scaled(29), TRUE);
    SIZE heading{scaled(409), scaled(19)};
    // If no device context can be had, the scaled default size stands.
    if (HDC context = GetDC(label1)) {
        // The label's text is measured with the heading font selected, so the size matches what
        // the label draws. The previous object is put back before the context is released.
        const HGDIOBJ previous = SelectObject(context, headingFont_.get());
        const std::wstring text = widen(Texts::heading);
        GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &heading);
        SelectObject(context, previous);
        ReleaseDC(label1, context);
    }
    MoveWindow(label1, scaled(27), scaled(25), heading.cx, heading.cy, TRUE);
    MoveWindow(updateText, scaled(29), scaled(142), scaled(405), scaled(28), TRUE);
}

void MainForm::show(int how) {
    ShowWindow(window_, how);
    // Load runs once the window is visible, and UpdateWindow then paints it without waiting for
    // the queue.
    MainForm_Load();
    UpdateWindow(window_);
}

int MainForm::run() {
    MSG message;
    // GetMessageW gives 0 on WM_QUIT and -1 on error; either ends the loop, and the status is 0 in
    // both cases.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Enter and the arrow keys move between the controls as in a dialog.
        if (IsWindow(window_) && IsDialogMessageW(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

LRESULT CALLBACK MainForm::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<MainForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    // Messages that arrive before WM_NCCREATE find no form pointer and get default handling.
    auto* form = reinterpret_cast<MainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    return form->onMessage(message, wParam, lParam);
}

LRESULT MainForm::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == idB_Download && HIWORD(wParam) == BN_CLICKED) B_Download_Click();
        return 0;
    case WM_TIMER:
        // behaviour_ is checked because messages can arrive while the constructor is still
        // running.
        if (wParam == operationTimer && behaviour_) behaviour_->followOperation();
        return 0;
    case WM_CTLCOLORSTATIC:
        return onColourStatic(reinterpret_cast<HDC>(wParam));
    case WM_ACTIVATE:
        onActivate(wParam);
        return 0;
    case WM_DPICHANGED:
        // The high word carries the new dpi, and lParam points to the window rectangle the system
        // suggests.
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        // Returning without default handling keeps the window open unless closeRequested agrees to
        // close it.
        onClose();
        return 0;
    case WM_DESTROY:
        onDestroy();
        return 0;
    default:
        // reporter_ is null while InitializeComponent runs, so early messages in this range fall
        // through to default handling.
        if (message >= reportText && message <= reportLast && reporter_) {
            reporter_->deliver(message, wParam, lParam);
            return 0;
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void MainForm::B_Download_Click() {
    if (behaviour_) behaviour_->click();
}

void MainForm::MainForm_Load() {
    behaviour_->load();
}

void MainForm::onClose() {
    if (behaviour_->closeRequested() && IsWindow(window_)) DestroyWindow(window_);
}

void MainForm::onDestroy() {
    // The timer and the reports stop before the quit message, so ticks and reports stop reaching a
    // form that is going.
    KillTimer(window_, operationTimer);
    reporter_->shutdown();
    PostQuitMessage(0);
}

void MainForm::onActivate(WPARAM state) {
    // As a dialog does: the focus leaves with the window and comes back to the same control.
    if (LOWORD(state) == WA_INACTIVE) {
        focusBeforeDeactivation_ = GetFocus();
    } else if (focusBeforeDeactivation_ && IsChild(window_, focusBeforeDeactivation_)) {
        SetFocus(focusBeforeDeactivation_);
    }
}

void MainForm::onDpiChanged(UINT dpi, const RECT& suggested) {
    // The fonts and controls are redone for the new dpi first; then the window takes the rectangle
    // the system suggested.
    layOut(dpi);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT MainForm::onColourStatic(HDC context) {
    // The heading lies on the window's own background.
    SetBkMode(context, TRANSPARENT);
    // The returned brush is a system brush, owned by the system.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void MainForm::setStatus(const std::string& text) {
    SetWindowTextW(updateText, widen(text).c_str());
}

void MainForm::repaintNow() {
    // Unlike the reporter's repaint, this invalidates and erases everything before painting.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainForm::enableUpdateButton(bool enabled) {
    EnableWindow(B_Download, enabled ? TRUE : FALSE);
}

bool MainForm::updateButtonEnabled() const {
    return IsWindowEnabled(B_Download) != FALSE;
}

void MainForm::focusUpdateButton() {
    SetFocus(B_Download);
}

bool MainForm::askYesNo(const std::string& text, const std::string& caption) {
    // MB_DEFBUTTON2 makes No the default, so pressing Enter does not confirm the close.
    return MessageBoxW(window_, widen(text).c_str(), widen(caption).c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void MainForm::hideWindow() {
    ShowWindow(window_, SW_HIDE);
}

void MainForm::dropReports() {
    reporter_->shutdown();
}

void MainForm::followOperation(bool on) {
    // SetTimer with the same identifier replaces a running timer rather than adding a second one.
    if (on)
        SetTimer(window_, operationTimer, operationTimerMs, nullptr);
    else
        KillTimer(window_, operationTimer);
}

void MainForm::quit() {
    if (IsWindow(window_)) DestroyWindow(window_);
}

}  // namespace Corvel
