#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "ui/form_reporter.h"
#include "update/command.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace Corvel {

// The updater's window: a heading, the "Update" button, the status line and the progress bar. A click on
// "Update" runs connect-and-download; the operation reports into the window and ends the application once
// the device is updated.
class MainForm final : public QWidget {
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
    void followOperation();

    QProgressBar* PB_Firm = nullptr;
    QPushButton* B_Download = nullptr;
    QLabel* label1 = nullptr;
    QTextEdit* updateText = nullptr;
    QTimer* operationWatch_ = nullptr;
    bool loaded_ = false;
    bool closing_ = false;
    bool exitRequested_ = false;  // the operation has ended and asked the application to end

    std::unique_ptr<FormReporter> reporter_;
    std::unique_ptr<Command> command;  // declared last: stops and goes before what it reports into
};

}  // namespace Corvel
