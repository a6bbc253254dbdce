#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image_builder.h"
#include "image_in_memory.h"
#include "sim/device_model.h"
#include "sim/sim_server.h"
#include "startup/linux_updater.h"
#include "temp_dir.h"
#include "ui/qt_main_form.h"

namespace Corvel {
namespace {

std::string execLine(const std::string& desktopEntry) {
    std::ifstream in(desktopEntry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) inMainGroup = line == "[Desktop Entry]";
        if (inMainGroup && line.starts_with("Exec=")) return line.substr(5);
    }
    return {};
}

// The arguments a desktop starts for `execValue` when it opens `file`: words are separated by spaces, a
// double-quoted word may hold spaces, and the field code %f, a word of its own, becomes the file as one
// argument.
std::vector<std::string> execArguments(const std::string& execValue, const std::string& file) {
    std::vector<std::string> arguments;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < execValue.size(); ++i) {
        const char c = execValue[i];
        if (quoted && c == '\\' && i + 1 < execValue.size()) {
            word += execValue[++i];
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) arguments.push_back(word == "%f" ? file : word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) arguments.push_back(word == "%f" ? file : word);
    return arguments;
}

// What the running application met: filled on its thread by the hook below.
struct WindowRun {
    std::string fileName;  // the window's image, once it was shown
    std::vector<std::string> boxes;
    bool timedOut = false;
};
WindowRun windowRun;

// Runs inside the application the updater makes: once its window is shown, clicks "Update" and answers
// every box with OK; gives up after 20 s.
void driveTheWindow() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* poll = new QTimer(QCoreApplication::instance());
            QObject::connect(poll, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    box && box->isVisible()) {
                    windowRun.boxes.push_back(box->text().toStdString());
                    box->button(QMessageBox::Ok)->click();
                    return;
                }
                if (!windowRun.fileName.empty()) return;
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* form = dynamic_cast<MainForm*>(widget);
                    if (!form || !form->isVisible()) continue;
                    windowRun.fileName = form->controller().fileName;
                    form->findChild<QPushButton*>(QStringLiteral("B_Download"))->click();
                }
            });
            poll->start(20);
            QTimer::singleShot(20000, QCoreApplication::instance(), [] {
                windowRun.timedOut = true;
                QCoreApplication::exit(1);
            });
        },
        Qt::QueuedConnection);
}

// A file manager opens an image through the desktop entry: its command, with the image's path in place of
// %f, puts that image into the device, spaces in the path and all.
TEST(DesktopEntry, OpensAnImageWhosePathHasSpaces) {
    const std::vector<std::string> command = execArguments(execLine(DESKTOP_ENTRY), "%f");
    ASSERT_EQ(command.size(), 2u) << "the entry's command is no longer the program and %f";
    EXPECT_EQ(command[0], "zpq4810-updater");

    Testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Firmware releases");
    std::vector<std::uint8_t> app(5000);
    for (std::size_t i = 0; i < app.size(); ++i) app[i] = static_cast<std::uint8_t>(i * 7 + 1);
    dir.write("app.bin", app);
    const std::string image = dir.file("Firmware releases/fw 1.4.hex");
    const std::string description =
        dir.writeText("r.ini", "[VERSION]\nVALUE=1.4.0\n[INPUT]\nSOURCE_1=" + dir.file("app.bin") +
                                   "\nADDRESS_1=800\n[RESULT]\nVALUE=" + image + "\n");
    ASSERT_TRUE(ExtractIni(description.c_str()).ok());

    SimConfig config;
    config.eraseMs = 200;
    DeviceModel device(config);
    SimServer server(device);
    std::string error;
    ASSERT_TRUE(server.start(dir.file("sim.sock"), error)) << error;
    ::setenv("ZPQ4810_SIM", server.entry().c_str(), 1);

    std::vector<std::string> arguments = execArguments(execLine(DESKTOP_ENTRY), image);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    qAddPreRoutine(driveTheWindow);
    EXPECT_EQ(runUpdater(argc, argv.data()), 0);

    EXPECT_FALSE(windowRun.timedOut);
    EXPECT_EQ(windowRun.fileName, image);
    ASSERT_FALSE(windowRun.boxes.empty());
    EXPECT_EQ(windowRun.boxes.back(), "Firmware updated !\nClick OK to close ZPQ-4810 Firmware Updater");
    server.stop();
    EXPECT_TRUE(Testing::imageInMemory(image, device.memory()));
}

}  // namespace
}  // namespace Corvel
