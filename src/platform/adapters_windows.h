#pragma once
// GetAdaptersAddresses for the Windows readers of interfaces: one list and
// one reading of its entries, so that the network view's skip reasons agree
// with the addresses that discovery uses.

// winsock2.h must come before the headers that build on it.
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/network_rules.h"
#include "text/ipv4.h"

namespace corvalite {

using AdapterList = std::unique_ptr<std::uint8_t[]>;

// The adapters with their addresses of `family` (AF_INET or AF_UNSPEC);
// null when listing fails.
AdapterList listAdapters(ULONG family);

inline const IP_ADAPTER_ADDRESSES* firstAdapter(const AdapterList& list) {
  return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.get());
}

// UTF-16 text as UTF-8; empty for null.
std::string narrow(const wchar_t* wide);

LinkFlags linkFlagsOf(const IP_ADAPTER_ADDRESSES& adapter);

// An IPv4 unicast address with an on-link prefix of 1 to 32.
std::optional<IPv4> maskedIPv4(const IP_ADAPTER_UNICAST_ADDRESS& unicast);

}  // namespace corvalite
