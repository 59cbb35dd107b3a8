#pragma once
// The info pass: asks each online controller for "/json/info" and stores
// the name, version, LED count, MAC address and product it reports.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "info/info_reply.h"
#include "registry/state.h"

namespace corvalite {

// Details younger than this are not asked for again.
inline constexpr std::chrono::seconds infoMaxAge{20};

// Runs one pass over `st`: every selected Device is fetched at once, in
// parallel, and the call returns when every fetch has ended, after a little
// over the request limit at most. Takes `st.mu` itself, briefly; the caller
// must not hold it. Never throws.
void fetchInfo(state& st);

// The steps of the pass, on their own for tests. Each takes `st.mu` itself.

// Devices that are online, have an IP, and were never fetched or last
// fetched more than `infoMaxAge` before `now`.
std::vector<Device*> selectForInfo(state& st, std::chrono::steady_clock::time_point now);

// "http://IP/json/info", or "http://IP:PORT/json/info" unless the port is 0
// (unknown) or 80.
std::string infoAddress(const std::string& ip, std::uint16_t port);

// Stores a decoded reply in `d`; `now` becomes its infoAt.
void storeInfo(state& st, Device& d, const InfoReply& reply,
               std::chrono::steady_clock::time_point now);

}  // namespace corvalite
