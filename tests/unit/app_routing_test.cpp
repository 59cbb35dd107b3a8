/*
 * Checks the HTTP front from path cleaning to the finished reply. The usual case builds a
 * RequestHead, hands it with a router and the port 47521 to respond, and compares status, headers
 * and body. Routing and sender rules are tested on recordingRouter, whose handlers write who
 * answered into the body, while makeRouter over a fresh state tests the real handlers. Those tests
 * change the state between requests and look for the change in the next reply. The entity tag
 * tests send back a tag taken from an earlier reply, so their requests depend on their order.
 */
#include "http/respond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/beast/http.hpp>

#include "app/routes.h"
#include "http/router.h"
#include "registry/state.h"
#include "registry/sweep_progress.h"
#include "registry/write_steps.h"
#include "registry/writes.h"
#include "text/clock.h"

namespace corvalite {
namespace {

// One row: a path as received and the form cleanPath must give it.
struct CleanCase {
  const char* in;
  const char* out;
};

// The rows fix these rules: an empty path becomes "/", a missing leading slash is added, repeated
// slashes merge, "." and ".." are resolved but never climb above the root, and "..." is an
// ordinary name. One trailing slash survives, so "/a/b/../" gives "/a/" where "/a/b/.." gives
// "/a".
TEST(CleanPath, Table) {
  const CleanCase cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/api/quit", "/api/quit"},
      {"/api//quit", "/api/quit"},
      {"/api/x/../quit", "/api/quit"},
      {"/api/./quit", "/api/quit"},
      {"/api/quit/", "/api/quit/"},
      {"/api/quit//", "/api/quit/"},
      {"/..", "/"},
      {"/../api/quit", "/api/quit"},
      {"//", "/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"api", "/api"},
      {"/...", "/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

// The tool's route paths with handlers that say who answered.
Router recordingRouter() {
  Router router;
  for (const std::string_view path : routePaths) {
    // An owned copy, since the handler captures it by value and runs after this loop is over.
    const std::string pattern(path);
    // The empty list lets the route take any method. The body names the pattern first and then the
    // method and path the handler was given, so a test sees both which route matched and what
    // reached it.
    router.add({pattern, {}, [pattern](Reply& reply, const Request& request) {
                  reply.body = pattern + " " + request.method + " " + request.path;
                }});
  }
  return router;
}

// A GET that passes the sender check: Host names this server with its port, there is no Origin,
// and the final false says that Host came once. Tests that use it therefore see the effect of the
// target alone.
RequestHead get(std::string target) {
  return {"GET", std::move(target), std::string("127.0.0.1:47521"), std::nullopt, false};
}

// Each route answers its own path exactly; "/" is no catch-all, so any
// other path reaches no handler and is not found.
TEST(Respond, RoutesByExactPath) {
  const Router router = recordingRouter();
  const char* const notFound = "404 page not found\n";
  // The query is cut off before matching, so "/?lang=en" reaches "/" with the path "/". Escapes
  // are decoded first: "%71" is "q", so "/api/%71uit" is served as "/api/quit" without a redirect.
  // An absolute target counts by its path. Case and a trailing slash matter, and "/api/quit/" is
  // not found rather than redirected.
  const struct {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/", 200, "/ GET /"},
      {"/?lang=en", 200, "/ GET /"},
      {"/api/devices", 200, "/api/devices GET /api/devices"},
      {"/api/devices?x=1", 200, "/api/devices GET /api/devices"},
      {"/api/scan", 200, "/api/scan GET /api/scan"},
      {"/api/quit", 200, "/api/quit GET /api/quit"},
      {"/api/network", 200, "/api/network GET /api/network"},
      {"/api/network/x", 404, notFound},
      {"/api/health", 200, "/api/health GET /api/health"},
      {"/api/health?x=1", 200, "/api/health GET /api/health"},
      {"/api/health/", 404, notFound},
      {"/api/sweep", 200, "/api/sweep GET /api/sweep"},
      {"/api/sweep/stop", 200, "/api/sweep/stop GET /api/sweep/stop"},
      {"/api/sweep/stop/", 404, notFound},
      {"/api/identify", 200, "/api/identify GET /api/identify"},
      {"/api/quit/", 404, notFound},
      {"/API/QUIT", 404, notFound},
      {"/api", 404, notFound},
      {"/index.html", 404, notFound},
      {"/api/%71uit", 200, "/api/quit GET /api/quit"},
      {"http://127.0.0.1:47521/api/scan", 200, "/api/scan GET /api/scan"},
  };
  for (const auto& c : cases) {
    // The port passed here is the one that Host and Origin must name; get sends the same number.
    Reply reply = respond(router, get(c.target), 47521);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

// A method its route does not take is refused before the handler runs, with
// the methods the route takes; methods compare as sent.
TEST(Respond, MethodsARouteDoesNotTakeAreRefused) {
  int calls = 0;
  // The handler touches nothing but the counter, so a request that is served shows status 200 and
  // an empty body.
  const auto count = [&calls](Reply&, const Request&) { ++calls; };
  // Lists of no, one, two and three methods, one for each wording of the refusal. The text keeps
  // the order of the list: GET, PUT, POST becomes "GET, PUT or POST only".
  const Router router({{"/any", {}, count},
                       {"/post", {"POST"}, count},
                       {"/both", {"GET", "POST"}, count},
                       {"/three", {"GET", "PUT", "POST"}, count}});
  // An empty list takes even the made-up BREW, while "post" does not match "POST". An unknown path
  // stays 404 whatever the method.
  const struct {
    const char* method;
    const char* path;
    unsigned status;
    const char* body;
  } cases[] = {
      {"BREW", "/any", 200, ""},
      {"POST", "/post", 200, ""},
      {"post", "/post", 405, "POST only\n"},
      {"GET", "/post", 405, "POST only\n"},
      {"GET", "/both", 200, ""},
      {"DELETE", "/both", 405, "GET or POST only\n"},
      {"HEAD", "/three", 405, "GET, PUT or POST only\n"},
      {"GET", "/none", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    // The counter is shared by the four routes and runs on through the table, so each row compares
    // the difference: 1 when served, 0 when refused or not found.
    const int before = calls;
    RequestHead head{c.method, c.path, std::string("127.0.0.1:47521"), std::nullopt, false};
    const Reply reply = respond(router, head, 47521);
    const std::string what = std::string(c.method) + " " + c.path;
    EXPECT_EQ(reply.status, c.status) << what;
    EXPECT_EQ(reply.body, c.body) << what;
    EXPECT_EQ(calls - before, c.status == 200 ? 1 : 0) << what;
    // A 405 names the permitted methods in its body and sets no Allow header.
    EXPECT_EQ(reply.header("Allow"), nullptr) << what;
  }
}

// An unclean path is answered with 301 to its cleaned form rather than served. The query is
// appended as it was sent, "b=%20" included, and a space in the path is still escaped in Location:
// "/a%20b//c" leads to "/a%20b/c".
TEST(Respond, RedirectsUncleanPathsKeepingTheQuery) {
  const Router router = recordingRouter();
  const struct {
    const char* target;
    const char* location;
  } cases[] = {
      {"/api//quit", "/api/quit"},
      {"/api/x/../quit", "/api/quit"},
      {"/./", "/"},
      {"//", "/"},
      {"/api//devices?a=1&b=%20", "/api/devices?a=1&b=%20"},
      {"/a%20b//c", "/a%20b/c"},
  };
  for (const auto& c : cases) {
    Reply reply = respond(router, get(c.target), 47521);
    EXPECT_EQ(reply.status, 301u) << c.target;
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and must not run
    // when the header is absent.
    ASSERT_NE(reply.header("Location"), nullptr) << c.target;
    EXPECT_EQ(*reply.header("Location"), c.location) << c.target;
    EXPECT_EQ(reply.body, "") << "the redirect itself reaches no handler: " << c.target;
  }
}

TEST(Respond, RefusesForeignSenders) {
  const Router router = recordingRouter();
  const struct {
    std::optional<std::string> host;
    std::optional<std::string> origin;
    unsigned status;
  } cases[] = {
      {"127.0.0.1:47521", std::nullopt, 200},
      {"localhost:47521", std::nullopt, 200},
      {"LOCALHOST:47521", std::nullopt, 200},
      {std::nullopt, std::nullopt, 200},
      {"127.0.0.1:47521", "http://127.0.0.1:47521", 200},
      {"127.0.0.1:47521", "http://localhost:47521", 200},
      {"evil.example:47521", std::nullopt, 403},
      {"127.0.0.1", std::nullopt, 403},
      {"127.0.0.1:80", std::nullopt, 403},
      {"127.0.0.1:47521", "http://evil.example", 403},
      {"127.0.0.1:47521", "null", 403},
      {"127.0.0.1:47521", "https://127.0.0.1:47521", 403},
      {std::nullopt, "http://evil.example", 403},
      // Senders that only begin like our own: another port of this machine,
      // a longer port, a site whose name starts with ours.
      {"127.0.0.1:47521", "http://localhost:3000", 403},
      {"127.0.0.1:47521", "http://127.0.0.1:8080", 403},
      {"127.0.0.1:47521", "http://localhost.example.com", 403},
      {"127.0.0.1:47521", "http://127.0.0.1:475210", 403},
      {"127.0.0.1:47521", "http://localhost:47521.example.com", 403},
      {"localhost:3000", std::nullopt, 403},
      {"127.0.0.1:8080", std::nullopt, 403},
      {"localhost.example.com", std::nullopt, 403},
      {"127.0.0.1:475210", std::nullopt, 403},
      {"localhost:47521.example.com", std::nullopt, 403},
  };
  for (const auto& c : cases) {
    // The recording route takes any method, so the POST cannot cause a refusal here and the status
    // depends on the sender alone.
    RequestHead head{"POST", "/api/quit", c.host, c.origin, false};
    Reply reply = respond(router, head, 47521);
    EXPECT_EQ(reply.status, c.status) << c.host.value_or("-") << " " << c.origin.value_or("-");
    if (c.status == 403) {
      EXPECT_EQ(reply.body, "forbidden\n");
    }
  }
  // The final true marks a request with more than one Host. It is refused even though the host
  // given is one that passes by itself.
  RequestHead twoHosts{"GET", "/", std::string("127.0.0.1:47521"), std::nullopt, true};
  EXPECT_EQ(respond(router, twoHosts, 47521).status, 403u);
}

// None of these gives a path: a scheme without a slash after it, the lone "*", or the malformed
// escape "%zz". They get 400, where a well-formed but unknown path gets 404.
TEST(Respond, TargetsThatAreNoPathAreBadRequests) {
  const Router router = recordingRouter();
  for (const char* target : {"a:?", "http:#", "a:b", "*", "http:", "%zz"}) {
    Reply reply = respond(router, get(target), 47521);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_EQ(reply.body, "400 Bad Request\n") << target;
  }
}

// A router without routes gives the same 404 as a miss in a filled one, so the reply needs no
// handler registered for it.
TEST(Respond, UnmatchedPathIsNotFound) {
  Router empty;
  Reply reply = respond(empty, get("/x"), 47521);
  EXPECT_EQ(reply.status, 404u);
  EXPECT_EQ(reply.body, "404 page not found\n");
}

// The real table: each path reaches its own handler, and the scan and quit
// routes act only on POST, after answering.
TEST(Routes, RealTableAnswersEachPath) {
  state st;
  int scans = 0, quits = 0;
  // The first callback belongs to the scan route and the second to quit. Here they just count, so
  // the POSTs in the table start no scan and end no process.
  const Router router = makeRouter(st, {[&] { ++scans; }, [&] { ++quits; }});
  // HEAD is not treated as a GET: the network, health and sweep routes refuse it. Stopping a sweep
  // answers 204 even though none was started, and the 204 replies carry no Content-Type.
  const struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* type;  // Content-Type, or nullptr for none
  } cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"POST", "/?x=1", 200, "text/html; charset=utf-8"},
      {"GET", "/favicon.ico", 404, "text/plain; charset=utf-8"},
      {"GET", "/api/devices", 200, "application/json"},
      {"GET", "/api/scan", 405, "text/plain; charset=utf-8"},
      {"GET", "/api/quit", 405, "text/plain; charset=utf-8"},
      {"POST", "/api/scan", 204, nullptr},
      {"POST", "/api/quit", 204, nullptr},
      {"GET", "/api/network", 200, "application/json"},
      {"GET", "/api/network?x=1", 200, "application/json"},
      {"POST", "/api/network", 405, "text/plain; charset=utf-8"},
      {"HEAD", "/api/network", 405, "text/plain; charset=utf-8"},
      {"GET", "/api/health", 200, "application/json"},
      {"GET", "/api/health?x=1", 200, "application/json"},
      {"POST", "/api/health", 405, "text/plain; charset=utf-8"},
      {"HEAD", "/api/health", 405, "text/plain; charset=utf-8"},
      {"get", "/api/health", 405, "text/plain; charset=utf-8"},
      {"GET", "/api/sweep", 200, "application/json"},
      {"PUT", "/api/sweep", 405, "text/plain; charset=utf-8"},
      {"HEAD", "/api/sweep", 405, "text/plain; charset=utf-8"},
      {"POST", "/api/sweep/stop", 204, nullptr},
      {"GET", "/api/sweep/stop", 405, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    RequestHead head{c.method, c.target, std::string("127.0.0.1:47521"), std::nullopt, false};
    const Reply reply = respond(router, head, 47521);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    const std::string* type = reply.header("Content-Type");
    // A missing header is written as "none" on both sides, which avoids dereferencing a null
    // pointer and lets absence compare like a value.
    EXPECT_EQ(type ? *type : "none", c.type ? c.type : "none") << c.method << " " << c.target;
  }
  // The table holds one GET and one POST for each of these routes, so a count of 1 shows that the
  // refused GET did not reach the callback.
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(quits, 1);
  // The state is still as constructed, as the scan callback merely counted; hence the empty list,
  // the null interfaces and "scanning" false.
  EXPECT_EQ(respond(router, get("/api/devices"), 47521).content(),
            "{\"devices\":[],\"interfaces\":null,\"lastScan\":0,\"scanning\":false}\n");
  EXPECT_EQ(respond(router, get("/api/health"), 47521).content(),
            "{\"devices\":[],\"problems\":[]}\n");
  for (const char* method : {"POST", "DELETE", "get"}) {
    RequestHead head{method, "/api/health", std::string("127.0.0.1:47521"), std::nullopt, false};
    EXPECT_EQ(respond(router, head, 47521).content(), "GET only\n") << method;
  }
  // This route takes two methods, so the refusal names both. HEAD and the lower-case "get" fall
  // under it too.
  for (const char* method : {"PUT", "DELETE", "get", "HEAD"}) {
    RequestHead head{method, "/api/sweep", std::string("127.0.0.1:47521"), std::nullopt, false};
    EXPECT_EQ(respond(router, head, 47521).content(), "GET or POST only\n") << method;
  }
  for (const char* method : {"GET", "PUT", "post"}) {
    RequestHead head{method, "/api/sweep/stop", std::string("127.0.0.1:47521"), std::nullopt,
                     false};
    EXPECT_EQ(respond(router, head, 47521).content(), "POST only\n") << method;
  }
}

// The last field is the If-None-Match value. std::nullopt means that the header was not sent,
// which differs from the empty value tested below.
RequestHead devicesRequest(std::string method, std::optional<std::string> ifNoneMatch) {
  return {std::move(method), "/api/devices", std::string("127.0.0.1:47521"),
          std::nullopt,      false,          std::move(ifNoneMatch)};
}

// Sorted, so that comparing two replies does not depend on the order in which their headers were
// set. Values are left out and checked separately.
std::vector<std::string> headerNames(const Reply& reply) {
  std::vector<std::string> names;
  for (const auto& [name, value] : reply.headers) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The devices route and its entity tag: without If-None-Match the whole
// document as ever, with its tag; a GET that names the current tag gets 304
// without a body, and every request, 304 or not, counts as a poll.
TEST(DevicesRoute, NotModifiedOnlyForAGetNamingTheCurrentTag) {
  state st;
  const Router router = makeRouter(st, {});
  // The reference reply: each later 200 in the loop must repeat its content and header names, so
  // the loop must not change anything the document shows.
  const Reply whole = respond(router, devicesRequest("GET", std::nullopt), 47521);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.content(),
            "{\"devices\":[],\"interfaces\":null,\"lastScan\":0,\"scanning\":false}\n");
  EXPECT_EQ(headerNames(whole),
            (std::vector<std::string>{"Cache-Control", "Content-Type", "ETag"}));
  EXPECT_EQ(*whole.header("Content-Type"), "application/json");
  EXPECT_EQ(*whole.header("Cache-Control"), "no-store");
  const std::string tag = *whole.header("ETag");

  // A weak prefix, a place in a list, stray blanks and commas, and "*" all match. The two substr
  // rows build near misses: from a tag "12" with its quotes, the first gives 12 without quotes and
  // the second gives "129". Neither matches, so a tag must be quoted and equal in full. Methods
  // other than an exact GET receive the whole document even with the current tag.
  const struct {
    const char* method;
    std::optional<std::string> ifNoneMatch;
    unsigned status;
  } cases[] = {
      {"GET", tag, 304},
      {"GET", "W/" + tag, 304},
      {"GET", "\"elsewhere\", " + tag, 304},
      {"GET", " \t" + tag + " ,", 304},
      {"GET", "*", 304},
      {"GET", "\"elsewhere\"", 200},
      {"GET", tag.substr(1, tag.size() - 2), 200},
      {"GET", tag.substr(0, tag.size() - 1) + "9\"", 200},
      {"GET", "", 200},
      {"POST", tag, 200},
      {"HEAD", tag, 200},
      {"get", tag, 200},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.method) + " " + c.ifNoneMatch.value_or("-");
    // Set back an hour before each request, so that the check for a poll within the last minute
    // can pass only if this very request renewed it. Without this an earlier row's poll would
    // satisfy it.
    st.lastPoll = Clock::now() - std::chrono::hours(1);
    const Reply reply = respond(router, devicesRequest(c.method, c.ifNoneMatch), 47521);
    EXPECT_EQ(reply.status, c.status) << what;
    EXPECT_GT(st.lastPoll, Clock::now() - std::chrono::minutes(1)) << "a poll: " << what;
    // Polling renews lastPoll but must leave the tag alone; otherwise a client's own request would
    // outdate the tag it had just received.
    EXPECT_EQ(*reply.header("ETag"), tag) << what;
    EXPECT_EQ(*reply.header("Cache-Control"), "no-store") << what;
    // A 304 drops the body and Content-Type but keeps ETag and Cache-Control, which were checked
    // above for both outcomes.
    if (c.status == 304) {
      EXPECT_EQ(reply.content(), "") << what;
      EXPECT_EQ(reply.header("Content-Type"), nullptr) << what;
    } else {
      EXPECT_EQ(reply.content(), whole.content()) << what;
      EXPECT_EQ(headerNames(reply), headerNames(whole)) << what;
    }
  }

  // Once the table changes, the old tag gets the new document and its tag.
  storeScanning(st, true);
  const Reply changed = respond(router, devicesRequest("GET", tag), 47521);
  EXPECT_EQ(changed.status, 200u);
  EXPECT_NE(*changed.header("ETag"), tag);
  EXPECT_NE(changed.content().find("\"scanning\":true"), std::string::npos);
  // The new tag is now the current one, and nothing has changed since it was issued.
  EXPECT_EQ(respond(router, devicesRequest("GET", *changed.header("ETag")), 47521).status, 304u);
}

RequestHead networkRequest(std::string method) {
  return {std::move(method), "/api/network", std::string("127.0.0.1:47521"), std::nullopt, false};
}

// The network route reads the state as it is at the request: before a cycle
// nothing, after one its record and the findings drawn from it, with the
// devices found by address. Other methods are refused.
TEST(NetworkRoute, GetOnlyNotStoredAndDrawnFromTheState) {
  state st;
  const Router router = makeRouter(st, {});
  const Reply before = respond(router, networkRequest("GET"), 47521);
  EXPECT_EQ(before.status, 200u);
  EXPECT_EQ(*before.header("Cache-Control"), "no-store");
  EXPECT_NE(before.content().find("\"lastScan\":0,\"interfaces\":[]"), std::string::npos);
  // The closing brace in the search text shows that the findings are empty and also the last
  // member of the document.
  EXPECT_NE(before.content().find("\"findings\":[]}"), std::string::npos);

  {
    // Held for the direct writes to the state. The enclosing braces release it before the next
    // request, whose handler reads the same state.
    std::lock_guard lock(st.mu);
    st.lastScan = 1'800'000'000'000;
    Device& found = st.devices["10.5.0.9.address"];
    found.IP = "10.5.0.9";
    found.Online = true;
    found.byAddress = true;
    st.lastInfoPass.asked = 1;
    st.lastInfoPass.failed = {{"a._wled._tcp.local", "10.5.0.8", "refused", false}};
  }
  const Reply after = respond(router, networkRequest("GET"), 47521);
  // One string checks content, order and number together, since it runs up to the closing bracket.
  // The counts come from the setup: one failed fetch gives "no-details" 1, and one online device
  // marked byAddress gives "other-network" 1.
  EXPECT_NE(after.content().find("\"findings\":[{\"key\":\"no-network\"},"
                                 "{\"key\":\"no-details\",\"count\":1},"
                                 "{\"key\":\"other-network\",\"count\":1}]}"),
            std::string::npos)
      << after.content();
  // The object closes right after the reason, so the fourth value of the failure entry, false
  // here, does not appear in it.
  EXPECT_NE(after.content().find("{\"id\":\"a._wled._tcp.local\",\"ip\":\"10.5.0.8\","
                                 "\"reason\":\"refused\"}"),
            std::string::npos)
      << after.content();

  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const Reply refused = respond(router, networkRequest(method), 47521);
    EXPECT_EQ(refused.status, 405u) << method;
    EXPECT_EQ(refused.content(), "GET only\n") << method;
  }
}

// The sender check as a parsed request meets it: the Host and Origin
// headers read from the request, and a second Host refused, whichever
// comes first.
TEST(HeadOf, SendersAsParsedFromTheRequest) {
  namespace http = boost::beast::http;
  const Router router = recordingRouter();
  // Takes a vector of pairs rather than a map, because a field may occur twice and the order
  // matters to the cases below.
  const auto reply = [&](std::vector<std::pair<http::field, const char*>> fields) {
    http::request<http::empty_body> req{http::verb::post, "/api/scan", 11};
    // insert adds a field beside one of the same name, where set would replace it and the double
    // Host would be lost.
    for (const auto& [name, value] : fields) req.insert(name, value);
    return respond(router, headOf(req), 47521);
  };
  const Reply ours = reply({{http::field::host, "127.0.0.1:47521"}});
  EXPECT_EQ(ours.status, 200u);
  EXPECT_EQ(ours.body, "/api/scan POST /api/scan");
  EXPECT_EQ(reply({{http::field::host, "evil.example:47521"}}).status, 403u);
  EXPECT_EQ(
      reply({{http::field::host, "127.0.0.1:47521"}, {http::field::origin, "http://evil.example"}})
          .status,
      403u);
  // A missing Host passes, but the Origin is still judged by itself.
  EXPECT_EQ(reply({{http::field::origin, "http://evil.example"}}).status, 403u);
  EXPECT_EQ(reply({{http::field::host, "127.0.0.1:47521"},
                   {http::field::origin, "http://localhost:47521"}})
                .status,
            200u);
  // Both orders of an own and a foreign host are tried, so neither taking the first nor the last
  // would pass. The third pair repeats the accepted host: the repetition is refused, not the
  // value. The first element spells out std::pair because the list's type is deduced from it.
  for (const auto& [first, second] : {std::pair{"127.0.0.1:47521", "evil.example:47521"},
                                      {"evil.example:47521", "127.0.0.1:47521"},
                                      {"127.0.0.1:47521", "127.0.0.1:47521"}}) {
    EXPECT_EQ(reply({{http::field::host, first}, {http::field::host, second}}).status, 403u)
        << first << " then " << second;
  }
}

TEST(HeadOf, IfNoneMatchLinesReadAsOneList) {
  namespace http = boost::beast::http;
  http::request<http::empty_body> req{http::verb::get, "/api/devices", 11};
  // No such header gives std::nullopt rather than an empty string.
  EXPECT_EQ(headOf(req).ifNoneMatch, std::nullopt);
  req.insert(http::field::if_none_match, "\"a\"");
  EXPECT_EQ(headOf(req).ifNoneMatch, "\"a\"");
  // This adds a second header line. headOf joins the lines in order with a comma and a space,
  // which gives one list of three tags.
  req.insert(http::field::if_none_match, "W/\"b\", \"c\"");
  EXPECT_EQ(headOf(req).ifNoneMatch, "\"a\", W/\"b\", \"c\"");
}

TEST(ErrorReply, ReplacesLengthAndTypeKeepsOthers) {
  Reply reply;
  // Stands for a length set for an earlier body. It must go, since the new body "POST only\n" has
  // 10 bytes and not 99.
  reply.setHeader("Content-Length", "99");
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("X-Kept", "yes");
  errorReply(reply, "POST only", 405);
  EXPECT_EQ(reply.status, 405u);
  EXPECT_EQ(reply.body, "POST only\n");
  EXPECT_EQ(reply.header("content-length"), nullptr);
  EXPECT_EQ(*reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(*reply.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(*reply.header("X-Kept"), "yes");
  EXPECT_EQ(reply.header("Allow"), nullptr);
}

RequestHead healthRequest(std::optional<std::string> ifNoneMatch) {
  return {"GET",        "/api/health", std::string("127.0.0.1:47521"),
          std::nullopt, false,         std::move(ifNoneMatch)};
}

// The health route's tag: 304 while nothing changed, the new body and a new
// tag once a device's health was written.
TEST(HealthRoute, NotModifiedUntilADeviceChanges) {
  state st;
  // Points at the device stored in st, so that storeDetails can later write to that entry. It
  // stays usable because nothing in this test removes the device.
  Device* dev = nullptr;
  {
    std::lock_guard lock(st.mu);
    Device d;
    d.ID = "a._corvalite._tcp.local";
    d.Online = true;
    // Copied before the call, since key and device are both moved into addDevice and the device
    // must keep its own ID.
    std::string key = d.ID;
    dev = &addDevice(st, std::move(key), std::move(d));
    noteChange(st, *dev);
  }
  const Router router = makeRouter(st, {});
  const Reply whole = respond(router, healthRequest(std::nullopt), 47521);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(headerNames(whole),
            (std::vector<std::string>{"Cache-Control", "Content-Type", "ETag"}));
  EXPECT_EQ(*whole.header("Content-Type"), "application/json");
  EXPECT_EQ(*whole.header("Cache-Control"), "no-store");
  const std::string tag = *whole.header("ETag");
  // No details have been stored for the device yet, so its signal is told as null rather than as a
  // number.
  EXPECT_NE(whole.content().find("\"signal\":null"), std::string::npos) << whole.content();

  const Reply same = respond(router, healthRequest(tag), 47521);
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.content(), "");
  EXPECT_EQ(*same.header("ETag"), tag);
  EXPECT_EQ(respond(router, healthRequest("W/" + tag), 47521).status, 304u);
  EXPECT_EQ(respond(router, healthRequest("\"elsewhere\""), 47521).status, 200u);

  Details weak;
  weak.Version = "2.1.0";
  weak.Health.Signal = 20;
  // Called after the block above has released st.mu. The signal of 20 is low enough to raise
  // "weak-signal", so the document changes and the old tag no longer matches.
  storeDetails(st, *dev, weak, Clock::now());
  const Reply changed = respond(router, healthRequest(tag), 47521);
  EXPECT_EQ(changed.status, 200u);
  EXPECT_NE(*changed.header("ETag"), tag);
  EXPECT_NE(changed.content().find("\"key\":\"weak-signal\""), std::string::npos);
  EXPECT_EQ(respond(router, healthRequest(*changed.header("ETag")), 47521).status, 304u);
}

// GET /api/sweep tells the running sweep's counts, as the sweep keeps them.
TEST(SweepRoute, GetTellsTheRunningSweepsCounts) {
  state st;
  const Router router = makeRouter(st, {});
  // Each call sends a fresh request, so an expectation sees the counts of that moment. The content
  // is copied into a string because the reply ends with the call.
  const auto progress = [&]() -> std::string {
    const Reply reply = respond(router, get("/api/sweep"), 47521);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(*reply.header("Cache-Control"), "no-store");
    return std::string(reply.content());
  };
  EXPECT_EQ(progress(), "{\"running\":false}");
  startSweepProgress(st, 254);
  EXPECT_EQ(progress(), "{\"running\":true,\"asked\":0,\"total\":254,\"found\":0}");
  // The flag tells whether the address asked was a find: three calls, one of them true, give
  // "asked" 3 and "found" 1.
  noteSweepAsked(st, false);
  noteSweepAsked(st, true);
  noteSweepAsked(st, false);
  EXPECT_EQ(progress(), "{\"running\":true,\"asked\":3,\"total\":254,\"found\":1}");
  // Once the sweep ends, the counts vanish from the reply, which is again the one given before any
  // sweep.
  endSweepProgress(st);
  EXPECT_EQ(progress(), "{\"running\":false}");
}

}  // namespace
}  // namespace corvalite
