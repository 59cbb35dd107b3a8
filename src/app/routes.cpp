/*
 * Answers the tool's HTTP requests by calling plain functions of the other subsystems and turning
 * their results into a status, headers and a body. makeRouter creates the caches and control
 * objects that must outlive a single request, and binds them with the state into one handler per
 * path. A handler first gets an outcome or a copy of the facts, then writes the reply from that
 * alone. Where a handler here locks the state itself, it lets go before it builds a document or
 * asks a controller.
 */
#include "app/routes.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/backup.h"
#include "discovery/network_check.h"
#include "discovery/network_document.h"
#include "discovery/sweep.h"
#include "http/etag.h"
#include "registry/sweep_progress.h"
#include "text/clock.h"
#include "web/devices_document.h"
#include "web/page.h"

namespace corvalite {

void pageRoute(Reply& reply, const Request&) {
  reply.status = 200;
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.setHeader("Cache-Control", "no-store");
  reply.setHeader("Content-Security-Policy", std::string(indexPagePolicy));
  reply.body.assign(indexPage);
}

void devicesRoute(state& st, DevicesDocumentCache& cache, Reply& reply, const Request& request) {
  {
    // Covers the time stamp alone, which the idle watchdog reads under the same mutex; it is
    // released before the cache does its work.
    std::lock_guard lock(st.mu);
    // Stamped before the tag is compared, so a poll answered with 304 keeps the tool running too.
    // The watchdog ends the process once this is more than 30 seconds old.
    st.lastPoll = Clock::now();
  }
  // A page that already holds this generation gets no body.
  const std::shared_ptr<const EncodedDocument> doc = cache.current(st);
  // The pointer to the body shares ownership of the whole document, so the body is not copied and
  // stays valid for as long as the reply holds it, even if the cache moves on.
  taggedDocumentReply(reply, request, doc->etag,
                      std::shared_ptr<const std::string>(doc, &doc->body));
}

void actionRoute(const std::function<void()>& action, Reply& reply) {
  reply.status = 204;
  // Calling an empty std::function would throw, so a table built without an action still answers
  // 204. The action runs before the handler returns, so it has to be quick: the process's own ones
  // just start a thread.
  if (action) action();
}

namespace {

// With 12 of 254 addresses asked and 3 found this gives
// {"running":true,"asked":12,"total":254,"found":3}. Once nothing runs the counts are left out.
std::string progressBody(const SweepProgress& p) {
  if (!p.running) return "{\"running\":false}";
  return "{\"running\":true,\"asked\":" + std::to_string(p.asked) +
         ",\"total\":" + std::to_string(p.total) + ",\"found\":" + std::to_string(p.found) + "}";
}

}  // namespace

void sweepRoute(state& st, SweepControl& control, Reply& reply, const Request& request) {
  if (request.method == "GET") {
    reply.setHeader("Content-Type", "application/json");
    reply.setHeader("Cache-Control", "no-store");
    reply.body = progressBody(readSweepProgress(st));
    return;
  }
  // Holds this request until the sweep ends. Meanwhile other requests read its progress or stop
  // it, the latter through the same control object.
  const SweepOutcome outcome = sweep(st, request.body, control);
  // Every refusal returns from inside the switch; only a finished sweep reaches the reply below.
  switch (outcome.end) {
    case SweepEnd::badBody:
    case SweepEnd::badTarget:
    case SweepEnd::tooMany:
      errorReply(reply, outcome.refusal, 400);
      return;
    case SweepEnd::busy:
      errorReply(reply, "sweep running", 409);
      return;
    case SweepEnd::failed:
      errorReply(reply, "sweep failed", 500);
      return;
    case SweepEnd::done:
      break;
  }
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  // A stopped sweep is a success as well and differs only in the last field: 40 probed and 2 found
  // give {"probed":40,"found":2,"stopped":true}.
  reply.body = "{\"probed\":" + std::to_string(outcome.probed) +
               ",\"found\":" + std::to_string(outcome.found) +
               (outcome.stopped ? ",\"stopped\":true}" : "}");
}

void sweepStopRoute(SweepControl& control, Reply& reply) {
  control.stop();
  reply.status = 204;
}

void networkRoute(state& st, Reply& reply) {
  // The copy takes the lock; the findings and the encoding run without it.
  const NetworkFacts facts = readNetworkFacts(st);
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  // Findings and document are drawn from the same copy, so they agree even if a cycle changes the
  // state meanwhile.
  reply.body = networkDocument(facts, networkFindings(facts));
}

void healthRoute(state& st, HealthDocumentCache& cache, Reply& reply, const Request& request) {
  // The cache copies under the lock; the problems and the encoding run
  // without it, once per generation.
  const std::shared_ptr<const EncodedDocument> doc = cache.current(st);
  // While the reply holds the document, a refresh writes a fresh body instead of editing this one.
  // Unlike devicesRoute, this handler does not stamp lastPoll.
  taggedDocumentReply(reply, request, doc->etag,
                      std::shared_ptr<const std::string>(doc, &doc->body));
}

void identifyRoute(state& st, Flashers& flashers, Reply& reply, const Request& request) {
  const IdentifyOutcome outcome = identify(st, flashers, request.body);
  // Three refusals share status 409, so the text is what tells them apart.
  switch (outcome.end) {
    case IdentifyEnd::badBody:
      errorReply(reply, "bad request", 400);
      return;
    case IdentifyEnd::noDevice:
      errorReply(reply, "no such device", 404);
      return;
    case IdentifyEnd::offline:
      errorReply(reply, "offline", 409);
      return;
    case IdentifyEnd::live:
      errorReply(reply, "live data", 409);
      return;
    case IdentifyEnd::busy:
      errorReply(reply, "busy", 409);
      return;
    case IdentifyEnd::noAnswer:
      errorReply(reply, "no answer", 502);
      return;
    case IdentifyEnd::sent:
      break;
  }
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  // A command that was sent but not confirmed is still a success, told by "confirmed":false.
  reply.body = std::string("{\"confirmed\":") + (outcome.confirmed ? "true" : "false") +
               ",\"seconds\":" + std::to_string(identifySeconds.count()) + "}";
}

namespace {

// Where a backup asks: the device's own IP and HTTP port, or why not.
struct BackupTarget {
  unsigned refusal = 0;  // 0: ask; else the status of the refusal
  std::string IP;
  std::uint16_t Port = 0;
};

// Copies the address out under the lock, so that the slow fetch needs neither the lock nor a
// reference into the table. It uses find because operator[] would add a device for an unknown ID.
BackupTarget backupTarget(state& st, const std::string& id) {
  std::lock_guard lock(st.mu);
  const auto it = st.devices.find(id);
  if (it == st.devices.end()) return {404, {}, 0};
  const Device& d = it->second;
  if (!d.Online || d.IP.empty()) return {409, {}, 0};
  return {0, d.IP, d.Port};
}

}  // namespace

void backupRoute(state& st, ControllerTurns& turns, Reply& reply, const Request& request) {
  constexpr unsigned badGateway = 502;
  const std::optional<BackupRequest> asked = parseBackupRequest(request.body);
  if (!asked) return errorReply(reply, "bad request", 400);
  const BackupTarget target = backupTarget(st, asked->ID);
  if (target.refusal == 404) return errorReply(reply, "no such device", 404);
  if (target.refusal == 409) return errorReply(reply, "offline", 409);
  GetOutcome outcome = fetchBackupFile(turns, target.IP, target.Port, asked->file);
  // Must come before outcome.reply is followed below, as that line does not check it again.
  if (const auto reason = backupFailureReason(outcome)) {
    return errorReply(reply, *reason, badGateway);
  }
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.body = std::move(outcome.reply->body);
}

// The handlers capture these objects by shared_ptr, so copies of a handler work on the same
// object, which lives until the last of them is gone. Both sweep routes need the one SweepControl,
// or a stop would not reach the running sweep. The state is captured by reference.
Router makeRouter(state& st, RouteActions actions, std::shared_ptr<HealthDocumentCache> health) {
  auto documents = std::make_shared<DevicesDocumentCache>();
  auto sweeps = std::make_shared<SweepControl>();
  if (!health) health = std::make_shared<HealthDocumentCache>();
  auto flashers = std::make_shared<Flashers>();
  // An empty list stands for every method.
  const std::vector<std::string> anyMethod;
  const std::vector<std::string> getOnly{"GET"};
  const std::vector<std::string> postOnly{"POST"};
  const std::vector<std::string> getOrPost{"GET", "POST"};
  return Router({
      {std::string(pagePath), anyMethod, pageRoute},
      {std::string(devicesPath), anyMethod,
       [&st, documents](Reply& reply, const Request& request) {
         devicesRoute(st, *documents, reply, request);
       }},
      {std::string(scanPath), postOnly,
       [scan = std::move(actions.scan)](Reply& reply, const Request&) {
         actionRoute(scan, reply);
       }},
      {std::string(quitPath), postOnly,
       [quit = std::move(actions.quit)](Reply& reply, const Request&) {
         actionRoute(quit, reply);
       }},
      {std::string(sweepPath), getOrPost,
       [&st, sweeps](Reply& reply, const Request& request) {
         sweepRoute(st, *sweeps, reply, request);
       }},
      {std::string(sweepStopPath), postOnly,
       [sweeps](Reply& reply, const Request&) { sweepStopRoute(*sweeps, reply); }},
      {std::string(networkPath), getOnly,
       [&st](Reply& reply, const Request&) { networkRoute(st, reply); }},
      {std::string(healthPath), getOnly,
       [&st, health](Reply& reply, const Request& request) {
         healthRoute(st, *health, reply, request);
       }},
      {std::string(identifyPath), postOnly,
       [&st, flashers](Reply& reply, const Request& request) {
         identifyRoute(st, *flashers, reply, request);
       }},
      {std::string(backupPath), postOnly,
       [&st](Reply& reply, const Request& request) {
         backupRoute(st, controllerTurns(), reply, request);
       }},
  });
}

}  // namespace corvalite
