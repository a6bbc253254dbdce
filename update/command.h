#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "image/file_copy.h"
#include "image/firmware_reader.h"
#include "link/protocole.h"
#include "platform/system/clock.h"
#include "update/operation_result.h"
#include "update/views.h"

namespace Corvel {

// The update controller: runs each device operation on a thread of its own and reports into the window.
// One operation runs at a time; a launcher called while one runs does nothing. Destroying the controller
// stops a running operation at its next request boundary and waits for it.
class Command {
public:
    using LinkFactory = std::function<std::unique_ptr<Protocole>()>;

    Command(MainWindow& mainForm, ProgressBar& pb, StatusText& linf);
    // For tests and tools: another clock, and another way to open the link.
    Command(MainWindow& mainForm, ProgressBar& pb, StatusText& linf, Clock& clock, LinkFactory makeLink);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Opens the link once and closes it again. False when it cannot be opened or an operation runs.
    bool TestUSBComm();

    // Launchers: each starts its operation on a new thread and returns at once.
    void connect();
    void eraseAll();
    void download();
    void connectAndDownload();
    // As connectAndDownload, with every block verified before the finishing request, which is sent only
    // when the verify passed.
    void connectDownloadAndVerify();
    // Verifies every block; after a verify that passed, sends the finishing request.
    void verify();

    // Thread bodies; they may also be called on a thread of the caller's.
    void ThreadConnect();
    void ThreadEraseAll();
    void ThreadDownload();
    void ThreadConnectAndDownload();
    void ThreadConnectDownloadAndVerify();
    void ThreadVerify();

    // Waits until the operation started last has ended.
    void wait();
    // Asks a running operation to stop at its next request boundary; it then reports nothing more.
    void cancel();
    OperationResult lastResult() const;
    // Sends and verifies this image instead of reading `fileName`, so that controllers of many units share
    // one image read once. Call it while no operation runs.
    void useImage(std::shared_ptr<const FileCopy> image);
    // One line on the last failure of the device library, for the user.
    std::string linkError() const;
    // The key of the device the last link opened addressed; empty before one opened.
    std::string deviceKey() const;

    std::string fileName;
    // Raised by a launcher before its thread starts; lowered once, when that thread has ended.
    std::atomic<bool> threadActive{false};
    std::atomic<bool> connected{false};

private:
    bool openCom();
    bool closeCom();
    int firmwareExtract(const char* filename, FileCopy* filecopy);
    void refuseImage(const std::string& filename, const ImageReadResult& read);

    void launch(void (Command::*body)(), const char* openFailureCaption);
    bool linkTest(int& polls);
    // Polls until a whole reply is parsed, `polls` reaches `limit`, or a stop is asked for.
    void pollForReply(int& polls, int limit);
    bool connectDevice();
    // The image to send: the one given to useImage, else `fileName` read now; null when it cannot be read.
    std::shared_ptr<const FileCopy> loadImage();
    // As loadImage; on failure reports it and closes the link, with nothing sent.
    std::shared_ptr<const FileCopy> readImage();
    bool runErase();
    bool runDownload(const FileCopy& image, bool verifyBeforeFinish);
    void connectAndDownloadBody(bool verifyBeforeFinish);
    // The link test, then every block compared; false at the first that fails, with `result` saying where.
    bool verifyBlocks(const FileCopy& image, OperationResult& result);
    bool cancelled() const { return stopRequested_.load(); }
    // A stop was asked for, or the link found its device gone: no wait can end in a reply.
    bool waitFutile() const { return cancelled() || (protocole && protocole->deviceGone()); }
    void pause(std::chrono::milliseconds duration);
    void finish(OperationResult result);

    // Reports; all fall silent once a stop has been asked for.
    void status(const std::string& text);
    void message(const char* text, const char* caption, MessageIcon icon);
    void setProgressMaximum(int maximum);
    void setProgress(int value);
    void title(const std::string& text);
    void repaint();

    std::unique_ptr<Protocole> protocole;
    ProgressBar& progressBar;
    StatusText& L_Info;
    MainWindow& mainForm;
    std::thread trd;

    Clock& clock_;
    LinkFactory makeLink_;
    std::shared_ptr<const FileCopy> image_;
    std::atomic<bool> stopRequested_{false};
    mutable std::mutex resultMutex_;
    OperationResult result_;
    std::string linkError_;
    std::string deviceKey_;
    bool linkGone_ = false;  // the link of the running operation found its device gone
};

}  // namespace Corvel
