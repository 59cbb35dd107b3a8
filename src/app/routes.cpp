#include "app/routes.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::lock_guard lock(st.mu);
    st.lastPoll = Clock::now();
  }
  // A page that already holds this generation gets no body.
  const std::shared_ptr<const EncodedDocument> doc = cache.current(st);
  taggedDocumentReply(reply, request, doc->etag,
                      std::shared_ptr<const std::string>(doc, &doc->body));
}

void actionRoute(const std::function<void()>& action, Reply& reply) {
  reply.status = 204;
  if (action) action();
}

namespace {

std::string progressBody(const SweepProgress& p) {
  if (!p.running) return "{\"running\":false}";
  return "{\"running\":true,\"asked\":" + std::to_string(p.asked) +
         ",\"total\":" + std::to_string(p.total) + ",\"found\":" + std::to_string(p.found) + "}";
}

}  // namespace

void sweepRoute(state& st, Reply& reply, const Request& request) {
  if (request.method == "GET") {
    reply.setHeader("Content-Type", "application/json");
    reply.setHeader("Cache-Control", "no-store");
    reply.body = progressBody(readSweepProgress(st));
    return;
  }
  const SweepOutcome outcome = sweep(st, request.body);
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
  reply.body = "{\"probed\":" + std::to_string(outcome.probed) +
               ",\"found\":" + std::to_string(outcome.found) + "}";
}

void networkRoute(state& st, Reply& reply) {
  // The copy takes the lock; the findings and the encoding run without it.
  const NetworkFacts facts = readNetworkFacts(st);
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.body = networkDocument(facts, networkFindings(facts));
}

void healthRoute(state& st, HealthDocumentCache& cache, Reply& reply, const Request& request) {
  // The cache copies under the lock; the problems and the encoding run
  // without it, once per generation.
  const std::shared_ptr<const EncodedDocument> doc = cache.current(st);
  taggedDocumentReply(reply, request, doc->etag,
                      std::shared_ptr<const std::string>(doc, &doc->body));
}

void identifyRoute(state& st, Flashers& flashers, Reply& reply, const Request& request) {
  const IdentifyOutcome outcome = identify(st, flashers, request.body);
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
  reply.body = std::string("{\"confirmed\":") + (outcome.confirmed ? "true" : "false") +
               ",\"seconds\":" + std::to_string(identifySeconds.count()) + "}";
}

Router makeRouter(state& st, RouteActions actions, std::shared_ptr<HealthDocumentCache> health) {
  auto documents = std::make_shared<DevicesDocumentCache>();
  if (!health) health = std::make_shared<HealthDocumentCache>();
  auto flashers = std::make_shared<Flashers>();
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
       [&st](Reply& reply, const Request& request) { sweepRoute(st, reply, request); }},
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
  });
}

}  // namespace corvalite
