// Answer merging: the one place where received records change the table.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "registry/clock.h"
#include "registry/services.h"
#include "registry/state.h"
#include "text/lower.h"

namespace corvalite {
namespace {

constexpr std::string_view instanceSeparator = "._";
constexpr std::size_t ipv4Size = 4;

// Dotted decimal of the last four bytes (the IPv4 part of the mapped form).
std::string dottedIPv4(const std::vector<std::uint8_t>& ip) {
  const std::size_t at = ip.size() - ipv4Size;
  std::string out;
  for (std::size_t k = 0; k < ipv4Size; ++k) {
    if (k > 0) out.push_back('.');
    out += std::to_string(ip[at + k]);
  }
  return out;
}

// The service word for a PTR owner name, or empty for any other owner.
std::string_view serviceWord(const std::string& owner) {
  if (owner == corvaliteService) return corvaliteWord;
  if (owner == wledService) return wledWord;
  return {};
}

// The instance label of a PTR target as received: the text before the first
// "._", or the whole target when there is none or it starts the target.
std::string instanceText(const std::string& target) {
  const std::size_t sep = target.find(instanceSeparator);
  if (sep == std::string::npos || sep == 0) return target;
  return target.substr(0, sep);
}

void markSeen(Device& dev, std::int64_t now) {
  dev.Online = true;
  dev.LastSeen = now;
}

}  // namespace

void state::handle(const std::vector<rr>& records) {
  std::lock_guard lock(mu);
  const std::int64_t now = unixMillis();

  for (const auto& rec : records) {
    if (rec.Type == typeA && rec.IP.size() >= ipv4Size) hosts[rec.Name] = dottedIPv4(rec.IP);
  }

  for (const auto& rec : records) {
    if (rec.Type != typePTR) continue;
    const std::string_view word = serviceWord(rec.Name);
    if (word.empty()) continue;
    std::string key = lowerUTF8(rec.PTR);
    auto it = devices.find(key);
    if (it == devices.end()) {
      Device dev;
      dev.ID = key;
      dev.Instance = instanceText(rec.PTR);
      dev.Name = dev.Instance;
      dev.Service = std::string(word);
      it = devices.emplace(std::move(key), std::move(dev)).first;
    }
    if (word == corvaliteWord) it->second.Service = std::string(corvaliteWord);
    it->second.announcedName = rec.PTR;
    markSeen(it->second, now);
  }

  for (const auto& rec : records) {
    const auto it = devices.find(rec.Name);
    if (it == devices.end()) continue;
    Device& dev = it->second;
    if (rec.Type == typeTXT) {
      dev.TXT = rec.TXT.empty() ? std::nullopt : std::optional<TextList>(rec.TXT);
    } else if (rec.Type == typeSRV) {
      dev.Host = rec.Target;
      dev.announcedHost = rec.RawTarget;
      dev.Port = rec.Port;
    }
    markSeen(dev, now);
  }

  for (auto& [id, dev] : devices) {
    if (dev.Host.empty()) continue;
    const auto host = hosts.find(dev.Host);
    if (host != hosts.end() && dev.IP != host->second) dev.IP = host->second;
  }
}

}  // namespace corvalite
