#pragma once
// A backup of one controller's file: its settings (/cfg.json, which the
// firmware gives without its passwords) or its presets (/presets.json),
// fetched from the controller's own address and port and handed back as
// received. Nothing of it is kept or written anywhere.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "info/controller_turns.h"
#include "info/http_get.h"

namespace corvalite {

// Presets run to tens of kilobytes, and a controller on weak Wi-Fi sends
// them slowly: more than the info pass's limit, from connecting to the end
// of the body. Waiting for the controller's turn comes before it.
inline constexpr std::chrono::seconds backupLimit{5};

// The only files a backup reads: never a path chosen by the caller.
enum class BackupFile { settings, presets };

// "cfg.json" or "presets.json"; none for any other name.
std::optional<BackupFile> backupFileNamed(std::string_view name);

// What the caller asks: a device's id and one of the two files.
struct BackupRequest {
  std::string ID;
  BackupFile file = BackupFile::settings;
};

// `{"id": ID, "file": NAME}` with exactly these two keys, both text, and a
// file that backupFileNamed knows; none for anything else.
std::optional<BackupRequest> parseBackupRequest(std::string_view body);

// "http://IP/cfg.json", or with ":PORT" unless the port is 0 (unknown) or 80.
std::string backupAddress(const std::string& ip, std::uint16_t port, BackupFile file);

// Why a fetch gave no file, or none when its body is the file: a 200
// reply whose body starts a JSON object, its bytes unchecked beyond that.
// "no answer" (no connection, or nothing in time), "locked" (401, 403: the
// settings PIN or the update lock), "not found" (404: firmware without
// that file), "too large" (a body over the limit) and "bad reply" (any
// other status, a redirect, a cut reply, bytes that are not a reply, or a
// body that does not start a JSON object).
std::optional<std::string_view> backupFailureReason(const GetOutcome& outcome);

// Fetches `file` from the controller at `ip` and `port`, blocking: first
// its turn in `turns` (however long the controller is busy), then one GET
// with backupLimit and bodyLimit, following no redirect. Never throws: a
// request that cannot be started ends as GetFailure::notStarted.
GetOutcome fetchBackupFile(ControllerTurns& turns, const std::string& ip, std::uint16_t port,
                           BackupFile file);

}  // namespace corvalite
