#pragma once
// The info pass: asks each online controller for "/json/info" and stores,
// per device (registry/writes.h: storeDetails), the name, version, LED
// count, MAC address and product it reports, and its health reading (Wi-Fi
// signal, RSSI, channel and access point, uptime, free memory), which the
// restart rule (health/health.h) reads against the last uptime; and, for
// the pass, which controllers it asked, which answered with a controller's
// details and why each other failed (st.lastInfoPass, for the network check).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "info/http_get.h"
#include "info/info_reply.h"
#include "registry/state.h"
#include "registry/writes.h"
#include "text/clock.h"

namespace corvalite {

// Details younger than this are not asked for again.
inline constexpr std::chrono::seconds infoMaxAge{20};

// A sweep of addresses keeps at most this many probes open at once; the
// info pass leaves room for them.
inline constexpr std::size_t sweepAtOnce = 128;

// Runs one pass over `st`: every selected Device is fetched in parallel, up
// to fetchesAtOnce(openFilesLimit()) at a time and the rest as earlier ones
// end, and the call returns when every fetch has ended: after a little over
// the request limit when the bound holds them all. One pass runs at a time;
// a pass that finds another running waits for it and then selects, so what
// the first stored is not asked for again. Takes `st.mu` itself, briefly;
// the caller must not hold it. Never throws. When it ends, the pass's record
// (how many asked and answered, and each failure with its reason) replaces
// st.lastInfoPass.
void fetchInfo(state& st);

// The steps of the pass, on their own for tests. Each takes `st.mu` itself.

// How many fetches of a pass may be open at once under the soft open-files
// limit `openFiles` (none: no limit): the limit less what the rest of the
// tool may hold meanwhile (the server's connections, the multicast DNS
// sockets, a sweep's probes and a margin), and never fewer than a handful.
std::size_t fetchesAtOnce(std::optional<std::uint64_t> openFiles);

// Devices that are online, have an IP, and were never fetched or last
// fetched more than `infoMaxAge` before `now`.
std::vector<Device*> selectForInfo(state& st, Clock::time_point now);

// "http://IP/json/info", or "http://IP:PORT/json/info" unless the port is 0
// (unknown) or 80.
std::string infoAddress(const std::string& ip, std::uint16_t port);

// Why a fetch gave no controller's details, or none when it did (a reply
// that decodes and names a version). The request's own failure
// (failureText: "timeout", "refused", ...), else "http STATUS" for a status
// other than 200, else "not a controller". The pass stores every reply that
// decodes, as before; this only tells which of them were a controller's.
std::optional<std::string> infoFailureReason(const GetOutcome& outcome,
                                             const std::optional<InfoReply>& decoded);

// What a decoded reply tells of its controller, in the forms the table holds
// (the MAC address and the product formatted), its health values with them.
Details detailsOf(const InfoReply& reply);

// Stores a decoded reply in `d` (storeDetails); `now` becomes its infoAt.
void storeInfo(state& st, Device& d, const InfoReply& reply, Clock::time_point now);

}  // namespace corvalite
