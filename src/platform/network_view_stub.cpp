// Placeholder readers: nothing known yet.

#include "platform/network_view.h"

namespace corvalite {

// Gives the network view's enum texts in full while its readers answer without asking the system.
// The empty values are ones callers must accept anyway: no interfaces, as when listing fails, no
// known routes, and no Windows view, as on other systems. Nothing here keeps state or needs a call
// order.
std::string_view kindText(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::ethernet:
      return "ethernet";
    case InterfaceKind::wifi:
      return "wifi";
    case InterfaceKind::virtualAdapter:
      return "virtual";
    case InterfaceKind::tunnel:
      return "tunnel";
    case InterfaceKind::other:
      break;
  }
  return "other";
}

std::string_view skipText(SkipReason reason) {
  switch (reason) {
    case SkipReason::down:
      return "down";
    case SkipReason::loopback:
      return "loopback";
    case SkipReason::noMulticast:
      return "no multicast";
    case SkipReason::noIPv4:
      return "no IPv4";
    case SkipReason::linkLocalOnly:
      break;
  }
  return "link-local only";
}

std::vector<InterfaceInfo> listInterfaces() {
  return {};
}

RouteInterfaces routeInterfaces() {
  return {};
}

std::optional<WindowsNetworkView> readWindowsNetwork() {
  return std::nullopt;
}

}  // namespace corvalite
