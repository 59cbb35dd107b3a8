#include "app/routes.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/sweep.h"
#include "registry/clock.h"
#include "web/devices_document.h"
#include "web/page.h"

namespace corvalite {

void pageRoute(Reply& reply, const Request& request) {
  if (request.path != pagePath) {
    errorReply(reply, "404 page not found", 404);
    return;
  }
  reply.status = 200;
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.setHeader("Cache-Control", "no-store");
  reply.setHeader("Content-Security-Policy", std::string(indexPagePolicy));
  reply.body.assign(indexPage);
}

void devicesRoute(state& st, Reply& reply, const Request&) {
  std::vector<Device> devices;
  std::optional<TextList> interfaces;
  std::int64_t lastScan = 0;
  bool scanning = false;
  {
    std::lock_guard lock(st.mu);
    st.lastPoll = Clock::now();
    devices.reserve(st.devices.size());
    for (const auto& [id, device] : st.devices) devices.push_back(device);
    interfaces = st.interfaces;
    lastScan = st.lastScan;
    scanning = st.scanning;
  }
  leaveOutAddressTwins(devices);
  sortForDisplay(devices);
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.body = devicesDocument(devices, interfaces, lastScan, scanning);
}

void postOnlyRoute(const std::function<void()>& action, Reply& reply, const Request& request) {
  if (request.method != "POST") {
    errorReply(reply, "POST only", 405);
    return;
  }
  reply.status = 204;
  if (action) action();
}

void sweepRoute(state& st, Reply& reply, const Request& request) {
  if (request.method != "POST") {
    errorReply(reply, "POST only", 405);
    return;
  }
  const SweepOutcome outcome = sweep(st, request.body);
  if (!outcome.error.empty()) {
    errorReply(reply, outcome.error, outcome.status);
    return;
  }
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.body = "{\"probed\":" + std::to_string(outcome.probed) +
               ",\"found\":" + std::to_string(outcome.found) + "}";
}

Router makeRouter(state& st, RouteActions actions) {
  Router router;
  router.add(std::string(pagePath), pageRoute);
  router.add(std::string(devicesPath),
             [&st](Reply& reply, const Request& request) { devicesRoute(st, reply, request); });
  router.add(std::string(scanPath),
             [scan = std::move(actions.scan)](Reply& reply, const Request& request) {
               postOnlyRoute(scan, reply, request);
             });
  router.add(std::string(quitPath),
             [quit = std::move(actions.quit)](Reply& reply, const Request& request) {
               postOnlyRoute(quit, reply, request);
             });
  router.add(std::string(sweepPath),
             [&st](Reply& reply, const Request& request) { sweepRoute(st, reply, request); });
  return router;
}

}  // namespace corvalite
