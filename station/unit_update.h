#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "station/image_facts.h"
#include "station/unit_board.h"
#include "station/unit_record.h"
#include "update/command.h"

namespace Corvel {

// One unit's update on a controller and a link of its own, on a thread of its own: connect and download,
// verified before the finishing request when asked. Nothing is shared with other units but the image and the board.
class UnitUpdate {
public:
    UnitUpdate(std::string key, std::string serial, const ImageFacts& image, bool verify, UnitBoard& board);
    ~UnitUpdate();
    UnitUpdate(const UnitUpdate&) = delete;
    UnitUpdate& operator=(const UnitUpdate&) = delete;

    const std::string& key() const { return record_.key; }
    bool finished() const { return finished_; }
    // Stops at the next request boundary; the unit then counts as failed.
    void cancel();
    // Waits for the end; the unit's record.
    UnitRecord join();

private:
    // Reports of the controller, into the board's line and the record's last status.
    class View final : public StatusText, public ProgressBar, public MainWindow {
    public:
        View(UnitBoard& board, int slot) : board_(board), slot_(slot) {}
        void setText(const std::string& text) override;
        void setMaximum(int maximum) override;
        void setValue(int value) override;
        void setTitle(const std::string&) override {}
        void repaint() override {}
        void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
        void exitApplication() override {}
        std::string lastStatus() const;

    private:
        UnitBoard& board_;
        int slot_;
        mutable std::mutex mutex_;
        std::string lastStatus_;
    };

    void run();
    // Runs one operation to its end; a cancel that came just before the launch still stops it.
    OperationResult runOperation(void (Command::*launcher)());

    UnitRecord record_;
    bool verify_;
    UnitBoard& board_;
    int slot_;
    View view_;
    Command command_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace Corvel
