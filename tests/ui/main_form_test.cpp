/*
 * Runs the Qt main window, MainForm, end to end: layout, fonts, focus, icon, reports crossing
 * threads, and whole updates. The updates run against the zpq4810-sim process or a socket that
 * never answers, reached through the ZPQ4810_SIM environment variable. Helpers answer message
 * boxes from a timer, run the event loop under a time limit, and own the simulator process or
 * silent socket for one test. Update tests build their image with buildImage, press the Update
 * button by mouse or key, and check the boxes shown, the status text and the memory the simulator
 * dumps.
 */
#include "ui/qt_main_form.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "image/image_builder.h"
#include "image_bytes.h"
#include "image_in_memory.h"
#include "temp_dir.h"
#include "zpq_version.h"

using namespace Corvel;

namespace {

// Answers every message box that opens, pressing `button`, and remembers what each one said.
class BoxAnswerer {
public:
    // Works from a 20 ms timer rather than by waiting, since a modal box runs its own event loop
    // and timers keep firing inside it.
    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok) : button_(button) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box still being set up or already closing is left for a later tick.
            QAbstractButton* answer =
                box ? box->button(box->standardButtons() & button_ ? button_ : QMessageBox::Ok) : nullptr;
            if (!answer || !box->isVisible()) return;
            // Each entry reads title | text | icon, with the icon reduced to error, information or
            // other, the form the tests compare against.
            seen.append(box->windowTitle() + " | " + box->text() + " | " +
                        (box->icon() == QMessageBox::Critical      ? "error"
                         : box->icon() == QMessageBox::Information ? "information"
                                                                   : "other"));
            answer->click();
        });
        timer_.start();
    }
    QStringList seen;

private:
    QMessageBox::StandardButton button_;
    QTimer timer_;
};

// Finds a widget by object name anywhere below form; null when no child of type T has that name.
template <typename T>
T* child(QWidget& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
}

// Runs the application until it is told to exit, or fails it with 99 after `limitMs`.
int runUntilExit(int limitMs = 20000) {
    // Exit code 99 marks the time limit; tests that expect the application to end by itself check
    // for 0.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QApplication::exit(99); });
    limit.start(limitMs);
    return QApplication::exec();
}

QString status(QWidget& form) {
    return child<QTextEdit>(form, "updateText")->toPlainText();
}

// zpq4810-sim as a separate process, with its memory dumped when it ends.
class SimProcess {
public:
    SimProcess(const std::string& socket, const std::string& dump, QStringList extra = {}) : dump_(dump) {
        // The erase time is 200 ms unless the test passes its own --erase-ms.
        if (!extra.contains("--erase-ms"))
            extra << "--erase-ms"
                  << "200";
        process_.start(QString::fromLatin1(SIM_PATH), QStringList{"--socket", QString::fromStdString(socket),
                                                                  "--dump", QString::fromStdString(dump)} +
                                                          extra);
        // Waits up to 500 × 5 ms = 2.5 s for the simulator to create its socket, keeping events
        // flowing; the constructor goes on even if the socket never appears.
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) QTest::qWait(5);
    }
    std::vector<std::uint8_t> stopAndDump() {
        // The dump is read only after the process has finished or 5 s have passed.
        process_.terminate();
        process_.waitForFinished(5000);
        return Testing::readBytes(dump_);
    }
    // What it printed on standard error, its closing summary included; after stopAndDump.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    ~SimProcess() {
        // A test that never asked for the dump still stops the process here.
        if (process_.state() != QProcess::NotRunning) stopAndDump();
    }

private:
    std::string dump_;
    QProcess process_;
};

// A socket that takes connections but never answers: a device that does not respond.
class SilentDevice {
public:
    // It never accepts, so connections wait in the listen backlog of 8: a client can connect and
    // send but gets no answer.
    explicit SilentDevice(const std::string& socket)
        : socket_(socket), fd_(::socket(AF_UNIX, SOCK_SEQPACKET, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is unlinked before bind, so a file left at it from before does not make bind
        // fail.
        std::strcpy(address.sun_path, socket.c_str());
        ::unlink(socket.c_str());
        // True only when both bind and listen succeeded; tests check it before relying on the
        // device.
        listening =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    }
    // Closing the socket and removing its path lets a SimProcess take the same path afterwards, as
    // silentDeviceThenASecondClickSucceeds does.
    ~SilentDevice() {
        ::close(fd_);
        ::unlink(socket_.c_str());
    }
    // Not copyable, because a copy would close the same descriptor and unlink the same path a
    // second time.
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;

    bool listening = false;

private:
    std::string socket_;
    int fd_;
};

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private:
    // One directory for all slots: tests pick their own socket and dump names in it, while
    // buildImage rewrites the same fw.hex each time.
    Testing::TempDir dir;

    std::string buildImage() {
        std::vector<std::uint8_t> app(9000);
        // The pattern i * 11 + 3 wraps at 256, so the image is not uniform; bytes 0, 1 and 2 are
        // 3, 14 and 25.
        for (std::size_t i = 0; i < app.size(); ++i) app[i] = static_cast<std::uint8_t>(i * 11 + 3);
        dir.write("app.bin", app);
        // The ini names one input, app.bin at address 800, version 1.0.0, and fw.hex as the result
        // that ExtractIni writes.
        const std::string ini =
            dir.writeText("r.ini", "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=" + dir.file("app.bin") +
                                       "\nADDRESS_1=800\n[RESULT]\nVALUE=" + dir.file("fw.hex") + "\n");
        ExtractIni(ini.c_str());
        return dir.file("fw.hex");
    }

    static bool imageIn(const std::string& image, const std::vector<std::uint8_t>& memory) {
        return Testing::imageInMemory(image, memory);
    }

private slots:
    // Qt Test calls init before every test function, so each starts with ZPQ4810_SIM unset and
    // sets it only when it needs a device.
    void init() { qunsetenv("ZPQ4810_SIM"); }

    void layoutFontsTextsAndFocus() {
        MainForm form("");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString("ZPQ-4810 - Firmware Update"));
        // The minimum and maximum equal the size, so the window cannot be resized; the resize to
        // 800 x 600 at the end is ignored.
        QCOMPARE(form.size(), QSize(466, 236));
        QCOMPARE(form.minimumSize(), QSize(466, 236));
        QCOMPARE(form.maximumSize(), QSize(466, 236));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));

        auto* bar = child<QProgressBar>(form, "PB_Firm");
        auto* button = child<QPushButton>(form, "B_Download");
        auto* label = child<QLabel>(form, "label1");
        auto* text = child<QTextEdit>(form, "updateText");
        QVERIFY(bar && button && label && text);
        QCOMPARE(bar->geometry(), QRect(0, 214, 466, 22));
        QCOMPARE(button->geometry(), QRect(148, 78, 166, 29));
        QCOMPARE(text->geometry(), QRect(29, 142, 405, 28));
        QCOMPARE(label->pos(), QPoint(27, 25));
        // The label must be wide enough for its text and stay inside the window.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));  // not clipped
        QVERIFY(label->x() + label->width() <= form.width());

        QCOMPARE(button->text(), QString("Update"));
        QCOMPARE(label->text(), QString("ZPQ-4810 Tunable Laser Controller Firmware Update"));
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(button->font().family(), QString("Arial"));
        QCOMPARE(button->font().pointSizeF(), 8.25);
        QCOMPARE(label->font().pointSizeF(), 12.0);
        QVERIFY(label->font().bold());
        QCOMPARE(text->font().pointSizeF(), 12.0);
        QVERIFY(!text->font().bold());
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->frameShape(), QFrame::NoFrame);
        QCOMPARE(text->palette().color(QPalette::Base), text->palette().color(QPalette::Button));
        QVERIFY(label->testAttribute(Qt::WA_TranslucentBackground));

        // Focus order is bar, button, label, text, and the button holds the focus once the window
        // is up.
        QCOMPARE(bar->nextInFocusChain(), static_cast<QWidget*>(button));
        QCOMPARE(button->nextInFocusChain(), static_cast<QWidget*>(label));
        QCOMPARE(label->nextInFocusChain(), static_cast<QWidget*>(text));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));

        form.resize(800, 600);
        QCOMPARE(form.size(), QSize(466, 236));
    }

    void windowIconIsTheInstalledApplicationIcon() {
        // An icon theme of the test's own, so that the colour can only come from the icon under the
        // application's name. The offscreen platform names no theme, as a desktop would.
        Testing::TempDir themes;
        // A minimal theme: index.theme declares one fixed 32-pixel directory, and the icon is
        // saved there under applicationId.
        std::filesystem::create_directories(themes.path() / "hicolor" / "32x32" / "apps");
        themes.writeText(
            "hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
        const QColor colour(0x12, 0x9a, 0x56);
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string iconFile = "hicolor/32x32/apps/" + std::string(applicationId) + ".png";
        QVERIFY(image.save(QString::fromStdString(themes.file(iconFile))));
        // The previous search paths and theme name are put back right after the form is built, so
        // later tests see the usual theme.
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        MainForm form("");
        const QImage shown = form.windowIcon().pixmap(32, 32).toImage();
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        QVERIFY(!shown.isNull());
        // The centre pixel matching the fill colour shows that the icon came from this theme.
        QCOMPARE(shown.pixelColor(16, 16), colour);
    }

    void fileNameGoesToTheController() {
        MainForm unnamed("");
        // An empty name falls back to firmware.hex.
        QCOMPARE(unnamed.controller().fileName, std::string("firmware.hex"));
        MainForm named("fw.bin");
        QCOMPARE(named.controller().fileName, std::string("fw.bin"));
    }

    void clickWhileAnUpdateRunsChangesNothing() {
        const std::string socket = dir.file("idle.sock");
        SimProcess sim(socket, dir.file("idle.dump"));
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));
        MainForm form("fw.hex");
        form.show();
        child<QTextEdit>(form, "updateText")->setPlainText("before");
        // With the flag raised by hand the form sees an operation running, so the click must leave
        // the status text untouched.
        form.controller().threadActive = true;
        QTest::mouseClick(child<QPushButton>(form, "B_Download"), Qt::LeftButton);
        // A short wait lets any queued reaction show up before the check.
        QTest::qWait(50);
        QCOMPARE(status(form), QString("before"));
        form.controller().threadActive = false;
    }

    void reportsFromAnotherThreadArriveInOrder() {
        MainForm form("");
        auto* text = child<QTextEdit>(form, "updateText");
        auto* bar = child<QProgressBar>(form, "PB_Firm");
        QStringList seen;
        QObject::connect(text, &QTextEdit::textChanged, [&] { seen.append("text " + text->toPlainText()); });
        QObject::connect(bar, &QProgressBar::valueChanged,
                         [&](int v) { seen.append("value " + QString::number(v)); });
        QObject::connect(&form, &QWidget::windowTitleChanged,
                         [&](const QString& t) { seen.append("title " + t); });
        // The reporter is driven from a worker thread while the form and its widgets live on this
        // one; the last argument is an empty callback.
        FormReporter reporter(form, *text, *bar, [] {});
        QStringList expected;
        std::thread worker([&] {
            // setMaximum adds no entry, since only text, value and title changes are recorded.
            reporter.setMaximum(1000);
            for (int i = 1; i <= 200; ++i) {
                reporter.setText("step " + std::to_string(i));
                reporter.setValue(i);
                reporter.setTitle("t" + std::to_string(i));
            }
        });
        // 200 steps of text, value and title give 600 entries, in the order the worker issued
        // them.
        for (int i = 1; i <= 200; ++i)
            expected << "text step " + QString::number(i) << "value " + QString::number(i)
                     << "title t" + QString::number(i);
        worker.join();
        // The worker's calls reach the widgets through the event loop, so the count is polled
        // until all have arrived before the order is compared.
        QTRY_COMPARE(seen.size(), expected.size());
        QCOMPARE(seen, expected);
    }

    void boxFromTheOperationThreadBlocksItUntilClosed() {
        MainForm form("");
        form.show();
        FormReporter reporter(form, *child<QTextEdit>(form, "updateText"),
                              *child<QProgressBar>(form, "PB_Firm"), [] {});
        std::atomic<bool> returned{false};
        // The box runs its own event loop: look at it from a timer, while it is open.
        bool blockedWhileOpen = false;
        QString shown;
        QTimer inspector;
        // Runs inside the box's own event loop: it waits 100 ms with the box open, then checks
        // that showMessage on the worker has still not returned.
        QObject::connect(&inspector, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QTest::qWait(100);
            blockedWhileOpen = !returned;
            shown = box->windowTitle() + " | " + box->text() + " | " +
                    (box->icon() == QMessageBox::Critical ? "error" : "other") + " | " +
                    (box->standardButtons() == QMessageBox::Ok ? "ok" : "other buttons");
            // Closing the box must be what lets the worker's showMessage return.
            box->button(QMessageBox::Ok)->click();
        });
        inspector.start(10);
        std::thread worker([&] {
            reporter.showMessage("Firmware update failed !", "Error", MessageIcon::error);
            returned = true;
        });
        // Polling keeps the event loop running, which the box needs in order to appear and be
        // answered.
        QTRY_VERIFY(returned);
        worker.join();
        QVERIFY(blockedWhileOpen);
        QCOMPARE(shown, QString("Error | Firmware update failed ! | error | ok"));
    }

    void clickUpdatesTheSimulatorAndEnds() {
        const std::string image = buildImage();
        const std::string socket = dir.file("sim.sock");
        // A long erase: a window that waited on the device would stall for all of it.
        SimProcess sim(socket, dir.file("memory.bin"), {"--erase-ms", "1500"});
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));
        MainForm form(image);
        form.show();
        BoxAnswerer boxes;

        // The window's thread must stay responsive: it only opens the link itself.
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        // Each tick records the time since the last tick; the longest gap must stay under 500 ms.
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        ticker.start(5);

        QTest::mouseClick(child<QPushButton>(form, "B_Download"), Qt::LeftButton);
        // The button is disabled once the operation thread has taken over.
        QTRY_VERIFY(!child<QPushButton>(form, "B_Download")->isEnabled());
        const int exitCode = runUntilExit();  // the update ends the application
        // Any code but 0 means the application did not quit in time; the message carries the
        // status and boxes seen.
        QVERIFY2(exitCode == 0,
                 qPrintable("still running; status: " + status(form) + "; boxes: " + boxes.seen.join(" / ")));
        QCOMPARE(boxes.seen, QStringList{"ZPQ-4810 updated | Firmware updated !\nClick OK to close ZPQ-4810 "
                                         "Firmware Updater | information"});
        QCOMPARE(status(form), QString("Firmware updated"));
        qInfo("longest pause of the window's event loop during the update: %lld ms", longestGap);
        QVERIFY2(longestGap < 500, qPrintable(QString("the window stalled %1 ms").arg(longestGap)));
        // Waits for the operation thread before stopping the simulator and looking for the image
        // in its memory.
        form.controller().wait();
        QVERIFY(imageIn(image, sim.stopAndDump()));
    }

    void silentDeviceThenASecondClickSucceeds() {
        const std::string image = buildImage();
        const std::string socket = dir.file("late.sock");
        // Held in a unique_ptr so it can be destroyed mid-test, freeing its socket path for the
        // simulator.
        auto silent = std::make_unique<SilentDevice>(socket);
        QVERIFY(silent->listening);
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));

        MainForm form(image);
        form.show();
        BoxAnswerer boxes;
        auto* button = child<QPushButton>(form, "B_Download");
        QTest::mouseClick(button, Qt::LeftButton);
        // The silent device accepts the connection but never answers, so the operation must fail
        // and show Disconnected within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(status(form), QString("ZPQ-4810 Disconnected !"), 5000);
        QCOMPARE(boxes.seen, QStringList{"Error | ZPQ-4810 Connection error ! | error"});
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(form.isVisible());
        // The failed attempt leaves the window open, the button usable and no operation running,
        // ready for a retry.
        QVERIFY(!form.controller().threadActive);

        silent.reset();
        // The simulator takes the same socket path, so the second click reaches a working device.
        SimProcess sim(socket, dir.file("late.bin"));
        QTest::mouseClick(button, Qt::LeftButton);
        const int exitCode = runUntilExit();
        QVERIFY2(exitCode == 0,
                 qPrintable("still running; status: " + status(form) + "; boxes: " + boxes.seen.join(" / ")));
        // One error box from the first attempt and one success box from the second.
        QCOMPARE(boxes.seen.size(), 2);
        QVERIFY(boxes.seen[1].startsWith("ZPQ-4810 updated"));
        form.controller().wait();
        QVERIFY(imageIn(image, sim.stopAndDump()));
    }

    // Each would erase the unit and leave it without firmware: refused as an unreadable image, nothing sent.
    void imagesThatCannotBeFlashedAreFileErrorsWithNoTraffic() {
        const std::string socket = dir.file("refusing.sock");
        SimProcess sim(socket, dir.file("refusing.bin"));
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));
        // A fresh form for each refused image; the one simulator serves them all and must never
        // receive a request.
        for (const auto& refused : Testing::refusedImages()) {
            MainForm form(dir.write(refused.name, refused.bytes));
            form.show();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            BoxAnswerer boxes;
            QTest::mouseClick(child<QPushButton>(form, "B_Download"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
            QCOMPARE(boxes.seen.last(), QString("File error | Could not open firmware file ! | error"));
            QCOMPARE(status(form), QString("Could not open firmware file !"));
            // Waits until the operation has fully ended before the next form replaces this one.
            QTRY_VERIFY(!form.controller().threadActive);
        }
        sim.stopAndDump();
        // The simulator's closing summary on standard error must report zero requests across every
        // refused image.
        QVERIFY2(sim.errors().contains(": 0 requests"), qPrintable(sim.errors()));
    }

    void failedConnectionLeavesTheFocusOnUpdateForARetry_data() {
        QTest::addColumn<bool>("deviceListens");
        QTest::addColumn<QString>("box");
        // The operation thread runs and fails; the button is disabled meanwhile.
        QTest::newRow("silent device") << true << "Error | ZPQ-4810 Connection error ! | error";
        // Opening fails at once, before any operation thread starts.
        QTest::newRow("no device") << false
                                   << "Error: connect | Error while connecting to ZPQ-4810 !!! | error";
    }

    void failedConnectionLeavesTheFocusOnUpdateForARetry() {
        QFETCH(bool, deviceListens);
        QFETCH(QString, box);
        const std::string socket = dir.file("mute.sock");
        // Only the silent row creates a listener; in the other row nothing listens at the path, so
        // opening fails.
        std::optional<SilentDevice> silent;
        if (deviceListens) QVERIFY(silent.emplace(socket).listening);
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));

        MainForm form(buildImage());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        BoxAnswerer boxes;
        auto* button = child<QPushButton>(form, "B_Download");
        // The focus must start on the button so that the Space key presses it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));
        // Keys go to the window, which hands them to whatever has the focus.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // Space is pressed twice in turn, and each attempt must end in the same box and give
            // the button back both its enabled state and the focus.
            QTest::keyClick(form.windowHandle(), Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), attempt, 5000);
            QCOMPARE(boxes.seen.last(), box);
            QTRY_VERIFY(button->isEnabled());
            // Offscreen, no window is made active again when a box closes: ask the window itself.
            QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(button));
        }
        QVERIFY(!form.controller().threadActive);
    }

    void closingDuringAnUpdateAsksAndStopsCleanly() {
        const std::string image = buildImage();
        const std::string socket = dir.file("slow.sock");
        // A slow second program reply keeps the update running while the window is closed.
        SimProcess sim(socket, dir.file("slow.bin"), {"--fault", "program:2:delay=2500"});
        qputenv("ZPQ4810_SIM", QByteArray::fromStdString(socket));
        auto form = std::make_unique<MainForm>(image);
        form->show();
        QTest::mouseClick(child<QPushButton>(*form, "B_Download"), Qt::LeftButton);
        // Copying in the status means the transfer has started, so the close below comes
        // mid-update.
        QTRY_VERIFY_WITH_TIMEOUT(status(*form).startsWith("Copying"), 10000);

        {
            // Lives only in this block, so its timer stops before the second close and cannot
            // answer No to that one.
            BoxAnswerer refuse(QMessageBox::No);
            form->close();
            QTRY_COMPARE(refuse.seen.size(), 1);
            QVERIFY(refuse.seen[0].startsWith("Update in progress | Closing now stops the update"));
        }
        // No keeps the window shown and the operation running.
        QVERIFY(form->isVisible());
        QVERIFY(form->controller().threadActive);

        BoxAnswerer accept(QMessageBox::Yes);
        // Posted with a zero-delay timer so the close, its box and the quit once the operation
        // stops all happen inside the event loop runUntilExit starts.
        QTimer::singleShot(0, form.get(), [&] { form->close(); });
        QCOMPARE(runUntilExit(), 0);  // ends once the operation has stopped
        QVERIFY(!form->controller().threadActive);
        QVERIFY(!form->isVisible());
        form.reset();
        // The form is destroyed only after the operation stopped, and the Yes answerer must have
        // seen exactly one box.
        QVERIFY(accept.seen.size() == 1);
        // The dump must hold something, yet not the whole image.
        const auto memory = sim.stopAndDump();
        QVERIFY(!memory.empty());
        QVERIFY(!imageIn(image, memory));  // stopped part-way: the device was not finished
    }
};

// Supplies main: it creates the application object and runs each private slot of MainFormTest as a
// test, calling init before each one.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
