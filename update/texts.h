/*
 * Fixed texts the update controller shows: status lines, window titles, and message-box texts with
 * their captions; several are printf formats filled through formatText.
 */
#pragma once

namespace Corvel::Texts {

// Status texts.
constexpr const char* connecting = "Connecting to ZPQ-4810 Tunable Laser Controller ...";
constexpr const char* connected = "ZPQ-4810 Connected";
constexpr const char* disconnected = "ZPQ-4810 Disconnected !";
constexpr const char* timeOut = "Communication time out !";
constexpr const char* calculatingEraseTime = "Calculating firmware erase time ...";
// Takes the erase time in seconds, so an eraseMs of 2500 shows as 2.5.
constexpr const char* erasingFormat = "Erasing firmware (%.1f seconds) ...";
constexpr const char* eraseFailed = "Firmware erasing failed !";
constexpr const char* erased = "Firmware erased";
constexpr const char* cannotOpenImage = "Could not open firmware file !";
// The doubled percent sign prints one; only the total in KB is filled in.
constexpr const char* copyingStartFormat = "Copying 0KB / %uKB  (100%%)";
// Two unsigned KB counts, then the int percent.
constexpr const char* copyingFormat = "Copying %uKB / %uKB  (%d%%)";
constexpr const char* updateFailed = "Firmware update failed !";
constexpr const char* updated = "Firmware updated";
// Takes the block's size in KB, as verifyBlocks passes size / 1024.
constexpr const char* verifyingStartFormat = "Verifying 0KB / %uKB";
constexpr const char* verifyingFormat = "Verifying %uKB / %uKB";
constexpr const char* verificationFailed = "Verification failed";
constexpr const char* verificationPassed = "Verification passed";

// Window titles.
constexpr const char* copyingTitleFormat = " [%d%%] ZPQ-4810 - Firmware Update";
constexpr const char* idleTitle = " ZPQ-4810 - Firmware Update";

// Message boxes: texts and captions.
constexpr const char* cannotConnect = "Error while connecting to ZPQ-4810 !!!";
constexpr const char* connectionError = "ZPQ-4810 Connection error !";
// The newline splits the message box text onto two lines.
constexpr const char* updateComplete = "Firmware updated !\nClick OK to close ZPQ-4810 Firmware Updater";
constexpr const char* captionConnect = "Error: connect";
constexpr const char* captionDownload = "Error: download";
constexpr const char* captionVerify = "Error: verify";
constexpr const char* captionError = "Error";
constexpr const char* captionFileError = "File error";
constexpr const char* captionUpdated = "ZPQ-4810 updated";

}  // namespace Corvel::Texts
