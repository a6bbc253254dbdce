#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "ui/form_behaviour.h"
#include "ui/form_skin.h"
#include "ui/qt_form_reporter.h"
#include "update/command.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace Corvel {

// The updater's window in Qt widgets: a heading, the "Update" button, the status line and the progress
// bar. What a click, a close and the operation's end do is FormBehaviour's; this class draws it.
class MainForm final : public QWidget, private FormSkin {
public:
    // `fileName` is the image to send; empty means "firmware.hex".
    explicit MainForm(const std::string& fileName);
    ~MainForm() override;

    // The window's update controller.
    Command& controller() { return *command; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InitializeComponent();
    void B_Download_Click();
    void MainForm_Load();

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

    QProgressBar* PB_Firm = nullptr;
    QPushButton* B_Download = nullptr;
    QLabel* label1 = nullptr;
    QTextEdit* updateText = nullptr;
    QTimer* operationWatch_ = nullptr;

    std::unique_ptr<FormReporter> reporter_;
    std::unique_ptr<Command> command;  // stops and goes before what it reports into
    std::unique_ptr<FormBehaviour> behaviour_;
};

}  // namespace Corvel
