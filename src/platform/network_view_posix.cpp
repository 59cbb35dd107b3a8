// The network view on POSIX systems: interfaces from getifaddrs with their
// kinds from /sys/class/net, routes from a connected UDP socket.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/ifaddrs_posix.h"
#include "platform/network_rules.h"
#include "platform/network_view.h"

namespace corvalite {
namespace {

namespace fs = std::filesystem;

// The first line of a small /sys file, or empty.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

int typeOf(const fs::path& dir) {
  const std::string text = firstLine(dir / "type");
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

std::string devtypeOf(const fs::path& dir) {
  constexpr std::string_view key = "DEVTYPE=";
  std::ifstream in(dir / "uevent");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return line.substr(key.size());
  return {};
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The link's own name: an address label such as "eth0:1" belongs to eth0.
std::string linkName(const std::string& name) {
  return name.substr(0, name.find(':'));
}

SysLinkFacts sysFactsOf(const std::string& name) {
  SysLinkFacts facts;
  facts.name = name;
  const std::string link = linkName(name);
  if (link.empty() || link == "." || link == ".." || link.find('/') != std::string::npos)
    return facts;
  const fs::path dir = fs::path("/sys/class/net") / link;
  std::error_code ec;
  const fs::path device = fs::canonical(dir, ec);
  if (ec) return facts;
  facts.type = typeOf(dir);
  facts.devtype = devtypeOf(dir);
  facts.wireless = present(dir / "wireless") || present(dir / "phy80211");
  facts.tunFlags = present(dir / "tun_flags");
  facts.virtualDevice = device.string().starts_with("/sys/devices/virtual/");
  facts.hasBus = present(dir / "device");
  return facts;
}

struct Gathered {
  std::string name;
  LinkFlags flags;
  std::vector<IPv4> masked;
};

// One entry per name, in the order the names first appear.
std::vector<Gathered> gatherByName() {
  std::vector<Gathered> out;
  const IfaddrsList list = listAddresses();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    const std::string name = entry->ifa_name;
    auto found =
        std::find_if(out.begin(), out.end(), [&](const Gathered& g) { return g.name == name; });
    if (found == out.end()) {
      out.push_back({name, linkFlagsOf(entry->ifa_flags), {}});
      found = std::prev(out.end());
    }
    if (auto ip = maskedIPv4(*entry)) found->masked.push_back(*ip);
  }
  return out;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The local address the system would send from to `destination`: a UDP
// connect picks the route and sends nothing.
std::optional<IPv4> sourceToward(IPv4 destination) {
  const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(probePort);
  to.sin_addr.s_addr = htonl(destination.number());
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return std::nullopt;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return std::nullopt;
  if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return std::nullopt;
  return IPv4(ntohl(local.sin_addr.s_addr));
}

std::optional<std::string> interfaceWith(IPv4 ip) {
  const IfaddrsList list = listAddresses();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name != nullptr && maskedIPv4(*entry) == ip) return std::string(entry->ifa_name);
  }
  return std::nullopt;
}

// The interface is told by the source address, so a route through a link
// without an IPv4 address of its own shows as the link whose address the
// system sends from.
std::optional<std::string> routeToward(IPv4 destination) {
  const auto source = sourceToward(destination);
  if (!source) return std::nullopt;
  return interfaceWith(*source);
}

}  // namespace

std::vector<InterfaceInfo> listInterfaces() {
  std::vector<InterfaceInfo> out;
  for (const Gathered& link : gatherByName())
    out.push_back(
        {link.name, linuxKind(sysFactsOf(link.name)), skipReasonOf(link.flags, link.masked)});
  return out;
}

RouteInterfaces routeInterfaces() {
  return {routeToward(multicastProbe), routeToward(offSubnetProbe)};
}

std::optional<WindowsNetworkView> readWindowsNetwork() {
  return std::nullopt;
}

}  // namespace corvalite
