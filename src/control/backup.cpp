/*
 * Checks a JSON request for one of two known files, builds its URL from the controller's IP and
 * port, and fetches it with one blocking GET. The outcome is then reduced to a short reason, or to
 * none when the body can be handed on. Each function works on its arguments alone; the turns
 * passed to the fetch are the only shared state.
 */
#include "control/backup.h"

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <utility>

namespace corvalite {

namespace {

constexpr unsigned okStatus = 200;
constexpr unsigned unauthorized = 401;
constexpr unsigned forbidden = 403;
constexpr unsigned notFound = 404;

bool startsAnObject(std::string_view body) {
  // An empty or all-whitespace body gives npos, which has to be ruled out before the index is
  // used.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '{';
}

}  // namespace

std::optional<BackupFile> backupFileNamed(std::string_view name) {
  if (name == "cfg.json") return BackupFile::settings;
  if (name == "presets.json") return BackupFile::presets;
  return std::nullopt;
}

std::optional<BackupRequest> parseBackupRequest(std::string_view body) {
  // The false makes bad JSON come back as a discarded value instead of an exception; that value is
  // not an object, so the next check turns it away.
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  // A size of two, with both keys found below, leaves no room for a third key.
  if (!value.is_object() || value.size() != 2) return std::nullopt;
  const auto id = value.find("id");
  const auto file = value.find("file");
  if (id == value.end() || file == value.end() || !id->is_string() || !file->is_string()) {
    return std::nullopt;
  }
  const std::optional<BackupFile> named = backupFileNamed(file->get_ref<const std::string&>());
  if (!named) return std::nullopt;
  return BackupRequest{id->get<std::string>(), *named};
}

std::string backupAddress(const std::string& ip, std::uint16_t port, BackupFile file) {
  constexpr std::uint16_t defaultPort = 80;
  const std::string_view path = file == BackupFile::settings ? "/cfg.json" : "/presets.json";
  std::string address = "http://" + ip;
  // Port 8080 adds ":8080"; 80 and 0 add nothing.
  if (port != 0 && port != defaultPort) address += ":" + std::to_string(port);
  address += path;
  return address;
}

// The views returned point at string literals, so they stay valid after `outcome` is gone.
std::optional<std::string_view> backupFailureReason(const GetOutcome& outcome) {
  if (!outcome.reply) {
    switch (outcome.failure) {
      case GetFailure::tooLarge:
        return "too large";
      case GetFailure::cutShort:
      case GetFailure::badReply:
      case GetFailure::tooManyRedirects:
        return "bad reply";
      case GetFailure::timeout:
      case GetFailure::refused:
      case GetFailure::unreachable:
      case GetFailure::notStarted:
      case GetFailure::cancelled:  // a backup's GETs are never cancelled
        break;
    }
    return "no answer";
  }
  switch (outcome.reply->status) {
    case okStatus:
      // Both files are JSON objects. The bytes are kept as they came (a
      // name in another encoding is still the controller's), but a page in
      // their place (a captive portal, a login form) is no backup.
      if (!startsAnObject(outcome.reply->body)) return "bad reply";
      return std::nullopt;
    case unauthorized:
    case forbidden:
      return "locked";
    case notFound:
      return "not found";
    default:
      return "bad reply";
  }
}

GetOutcome fetchBackupFile(ControllerTurns& turns, const std::string& ip, std::uint16_t port,
                           BackupFile file) {
  // Stands as the result if anything below throws before the handler has run. Declared outside the
  // try, it also outlives the client whose handler writes to it.
  GetOutcome outcome{std::nullopt, GetFailure::notStarted};
  try {
    const std::string address = backupAddress(ip, port, file);
    // Held until the try block ends. Being declared before `io` and `client`, it is destroyed
    // after them, so the turn is given up only once the client is gone.
    const ControllerTurns::Turn turn = turns.take(turnKey(address));
    boost::asio::io_context io;
    HttpClient client(io);
    client.get(
        address, [&outcome](GetOutcome got) { outcome = std::move(got); },
        GetOptions{backupLimit, false, bodyLimit});
    io.run();
  } catch (...) {
    // No memory for the request, or a handler that ran out of it.
  }
  return outcome;
}

}  // namespace corvalite
