// Interface addresses on Windows, from GetAdaptersAddresses.

// winsock2.h must come before the headers that build on it.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

#include "platform/adapters_windows.h"
#include "platform/interfaces.h"

namespace corvalite {
namespace {

// GetAdaptersAddresses wants a buffer that fits; 15 KB is Microsoft's advice
// for a first try, and a few retries cover adapters that appear meanwhile.
constexpr ULONG firstBufferSize = 15 * 1024;
// Counts the first try as well, so at most three larger buffers follow it.
constexpr int listAttempts = 4;
// Leaves out lists that no code here walks, which keeps the buffer small. Friendly names are not
// skipped, since the walk reports them.
constexpr ULONG listFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

bool usableAdapter(const IP_ADAPTER_ADDRESSES& adapter) {
  const LinkFlags link = linkFlagsOf(adapter);
  return link.up && !link.loopback && link.multicast;
}

// An IPv4 unicast address with a prefix, outside 169.254.0.0/16.
std::optional<IPv4> usableAddress(const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
  auto ip = maskedIPv4(unicast);
  if (ip && isLinkLocal(*ip)) return std::nullopt;
  return ip;
}

// Calls visit for each usable address in the system's order until it returns false, so one walk
// serves both the full list and the search for a single name.
template <typename Visit>
void forEachUsableAddress(Visit visit) {
  // The adapter and address nodes all lie inside this buffer, so it has to outlive both loops. A
  // failed listing gives null, and the outer loop then never starts.
  AdapterList buffer = listAdapters(AF_INET);
  for (auto* adapter = firstAdapter(buffer); adapter != nullptr; adapter = adapter->Next) {
    if (!usableAdapter(*adapter)) continue;
    const std::string name = narrow(adapter->FriendlyName);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      if (auto ip = usableAddress(*unicast)) {
        // Leaves both loops at once, not just the addresses of this adapter.
        if (!visit(name, *ip, unicast->OnLinkPrefixLength)) return;
      }
    }
  }
}

}  // namespace

AdapterList listAdapters(ULONG family) {
  ULONG size = firstBufferSize;
  for (int attempt = 0; attempt < listAttempts; ++attempt) {
    AdapterList buffer(new std::uint8_t[size]);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
    // size goes in as the buffer's length and, on overflow, comes back as the length needed. If
    // 20000 bytes are needed, the first call with 15360 fails and the next round allocates 20000.
    const ULONG result = GetAdaptersAddresses(family, listFlags, nullptr, first, &size);
    if (result == NO_ERROR) return buffer;
    // Only a short buffer is worth another try; other results, including that no addresses were
    // found, end the listing with null.
    if (result != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

std::string narrow(const wchar_t* wide) {
  if (wide == nullptr || *wide == L'\0') return {};
  // The length -1 makes the count include the terminating null: "Wi-Fi" gives 6, and the resize
  // below cuts the text back to 5. A count of 0 means the conversion failed.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

LinkFlags linkFlagsOf(const IP_ADAPTER_ADDRESSES& adapter) {
  // The values go in by position: up, loopback, multicast. Windows reports the lack of multicast,
  // so that flag is inverted.
  return {adapter.OperStatus == IfOperStatusUp, adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK,
          (adapter.Flags & IP_ADAPTER_NO_MULTICAST) == 0};
}

std::optional<IPv4> maskedIPv4(const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
  const SOCKADDR* raw = unicast.Address.lpSockaddr;
  if (raw == nullptr || raw->sa_family != AF_INET) return std::nullopt;
  // The prefix is a full byte, so values above 32 are possible and are refused along with 0.
  if (unicast.OnLinkPrefixLength == 0 || unicast.OnLinkPrefixLength > 32) return std::nullopt;
  sockaddr_in in{};
  std::memcpy(&in, raw, sizeof in);
  std::array<std::uint8_t, 4> ip{};
  std::memcpy(ip.data(), &in.sin_addr, ip.size());
  return IPv4(ip);
}

std::vector<InterfaceAddress> usableInterfaceAddresses() {
  std::vector<InterfaceAddress> out;
  forEachUsableAddress([&](const std::string& name, IPv4 ip, UINT8 prefix) {
    out.push_back({name, ip, static_cast<std::uint8_t>(prefix)});
    return true;
  });
  return out;
}

std::optional<IPv4> interfaceAddressByName(const std::string& name) {
  std::optional<IPv4> found;
  forEachUsableAddress([&](const std::string& adapterName, IPv4 ip, UINT8) {
    // True means keep looking; the first address of the named adapter ends the walk.
    if (adapterName != name) return true;
    found = ip;
    return false;
  });
  return found;
}

}  // namespace corvalite
