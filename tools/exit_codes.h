#pragma once

namespace Corvel::ExitCode {

constexpr int ok = 0;            // done: built, updated, verified, erased, listed
constexpr int failed = 1;        // the device refused or did not answer, or a build had a problem
constexpr int imageRefused = 2;  // the image file could not be read; nothing was sent
constexpr int noDevice = 3;      // no device could be opened
constexpr int usage = 64;        // the command line was not understood
constexpr int signalBase = 128;  // a run over many units stopped by a signal: 128 + its number (130: Ctrl-C)

}  // namespace Corvel::ExitCode
