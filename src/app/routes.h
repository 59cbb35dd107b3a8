#pragma once
// The tool's HTTP routes, all in one place: their paths, their handlers and
// the table the server serves. Subsystems offer plain functions; only the
// handlers here know requests and replies.

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "control/identify.h"
#include "discovery/sweep.h"
#include "http/reply.h"
#include "http/router.h"
#include "info/controller_turns.h"
#include "registry/state.h"
#include "web/devices_document.h"
#include "web/health_document.h"

namespace corvalite {

inline constexpr std::string_view pagePath = "/";
inline constexpr std::string_view devicesPath = "/api/devices";
inline constexpr std::string_view scanPath = "/api/scan";
inline constexpr std::string_view quitPath = "/api/quit";
inline constexpr std::string_view sweepPath = "/api/sweep";
inline constexpr std::string_view sweepStopPath = "/api/sweep/stop";
inline constexpr std::string_view networkPath = "/api/network";
inline constexpr std::string_view healthPath = "/api/health";
inline constexpr std::string_view identifyPath = "/api/identify";
inline constexpr std::string_view backupPath = "/api/backup";
// Every route path, in the order the table registers them.
inline constexpr std::array<std::string_view, 10> routePaths = {
    pagePath,      devicesPath, scanPath,   quitPath,     sweepPath,
    sweepStopPath, networkPath, healthPath, identifyPath, backupPath};

// What the scan and quit routes set going once they have answered. The
// process's own (a scan on a task of its own, a delayed exit) come from
// lifecycle; tests put stand-ins here and still build the real table.
struct RouteActions {
  std::function<void()> scan;  // starts a scan cycle on a task of its own
  std::function<void()> quit;  // ends the process shortly after the reply
};

// The route table over `st`, which must outlive it: every path above, each
// exactly. "/" and "/api/devices" take every method, "/api/network" and
// "/api/health" GET only (405 "GET only"), "/api/sweep" GET and POST (405
// "GET or POST only"), the others POST only (405 "POST only"); any other
// path is 404 "404 page not found" (routeRequest). The backup route shares
// the process's controller turns with the info pass. `health` is the health
// document's cache, shared with whoever refreshes it after an info pass;
// without it the router keeps one of its own.
Router makeRouter(state& st, RouteActions actions,
                  std::shared_ptr<HealthDocumentCache> health = nullptr);

// "/": the page.
void pageRoute(Reply& reply, const Request& request);

// "/api/devices": the devices document for any method, with the ETag of its
// generation; a GET whose If-None-Match names that tag gets 304 and no body.
// Each request counts as a poll.
void devicesRoute(state& st, DevicesDocumentCache& cache, Reply& reply, const Request& request);

// "/api/scan" and "/api/quit" (POST): answers 204 and runs `action`.
void actionRoute(const std::function<void()>& action, Reply& reply);

// "/api/sweep" (GET, POST): a POST with a JSON array of addresses and blocks
// sweeps them and answers {"probed":N,"found":M} when done, with
// "stopped":true when "/api/sweep/stop" ended it first; 400 for bad input,
// 409 "sweep running" while another runs. A GET answers the running sweep's
// counts, {"running":true,"asked":N,"total":M,"found":K}, or
// {"running":false}.
void sweepRoute(state& st, SweepControl& control, Reply& reply, const Request& request);

// "/api/sweep/stop" (POST): stops the running sweep, if any, and answers
// 204 once it has ended (or after SweepControl's wait).
void sweepStopRoute(SweepControl& control, Reply& reply);

// "/api/network" (GET): the network check (discovery/network_document.h):
// what the last cycle recorded and the findings drawn from it.
void networkRoute(state& st, Reply& reply);

// "/api/health" (GET): the health document (web/health_document.h) with the
// ETag of its generation, kept as it was while a cycle and its info pass
// run; one whose If-None-Match names that tag gets 304 and no body.
void healthRoute(state& st, HealthDocumentCache& cache, Reply& reply, const Request& request);

// "/api/identify" (POST): a body {"id": ID} makes that controller flash
// (control/identify.h) and answers {"confirmed":BOOL,"seconds":10} once the
// second read is done; refusals are plain text: 400 "bad request", 404 "no
// such device", 409 "offline", "live data" or "busy", 502 "no answer".
void identifyRoute(state& st, Flashers& flashers, Reply& reply, const Request& request);

// "/api/backup" (POST): `{"id": ID, "file": "cfg.json" | "presets.json"}`
// answers that file of that device's controller, its bytes as received
// (application/json, no-store). 400 "bad request" for any other body, 404
// "no such device", 409 "offline" (offline, or no IP), 502 with the reason
// (control/backup.h: "no answer", "locked", ...) when the controller fails.
// Nothing is kept. Waits for the controller's turn in `turns`.
void backupRoute(state& st, ControllerTurns& turns, Reply& reply, const Request& request);

}  // namespace corvalite
