#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "link/protocol_words.h"
#include "recording_view.h"
#include "scripted_device.h"
#include "temp_dir.h"
#include "update/command.h"

namespace Corvel::Testing {

using Bytes = std::vector<std::uint8_t>;

// A controller wired to its own scripted device, fake clock and recording view: one per table row.
struct ControllerRig {
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingView view;
    Command command{view, view, view, clock,
                    [this] { return std::make_unique<Protocole>(device.library()); }};

    void run(void (Command::*launcher)()) {
        (command.*launcher)();
        command.wait();
    }
};

// A controller wired to a scripted device, a fake clock and a recording view.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest()
        : command(std::make_unique<Command>(
              view, view, view, clock, [this] { return std::make_unique<Protocole>(device.library()); })) {}

    // Writes an image of blocks of the given sizes and addresses and names it as the controller's image.
    FileCopy useImage(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizesAndAddresses) {
        FileCopy table;
        for (const auto& [size, address] : sizesAndAddresses) {
            FileBlock& block = table.blocks[table.count++];
            block.size = size;
            block.address = address;
            block.data.resize(static_cast<std::size_t>(size));
            for (std::int32_t i = 0; i < size; ++i)
                block.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + address);
        }
        command->fileName = dir.file("fw.hex");
        EXPECT_EQ(firmwareCreate(command->fileName.c_str(), &table), 0);
        return table;
    }

    // Runs one launcher to its end.
    void run(void (Command::*launcher)()) {
        ((*command).*launcher)();
        command->wait();
    }

    static Reaction reply(std::int8_t byte, int onPoll = 1) {
        Reaction r;
        r.kind = Reaction::Kind::reply;
        r.command = byte;
        r.onPoll = onPoll;
        return r;
    }
    static Reaction drop() {
        Reaction r;
        r.kind = Reaction::Kind::drop;
        return r;
    }
    static Reaction modelAt(int onPoll) {
        Reaction r;
        r.onPoll = onPoll;
        return r;
    }

    TempDir dir;
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingView view;
    std::unique_ptr<Command> command;
};

}  // namespace Corvel::Testing
