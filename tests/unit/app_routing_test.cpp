#include "app/server.h"

#include <gtest/gtest.h>

#include "app/router.h"

namespace corvalite {
namespace {

struct CleanCase {
  const char* in;
  const char* out;
};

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

// A route table like the tool's, whose handlers say who answered.
Router recordingRouter() {
  Router router;
  for (const char* pattern : {"/", "/api/devices", "/api/scan", "/api/quit"}) {
    router.add(pattern, [pattern](Reply& reply, const Request& request) {
      reply.body = std::string(pattern) + " " + request.method + " " + request.path;
    });
  }
  return router;
}

RequestHead get(std::string target) {
  return {"GET", std::move(target), std::string("127.0.0.1:47521"), std::nullopt, false};
}

TEST(Respond, RoutesByLongestMatch) {
  const Router router = recordingRouter();
  const struct {
    const char* target;
    const char* body;
  } cases[] = {
      {"/", "/ GET /"},
      {"/?lang=en", "/ GET /"},
      {"/api/devices", "/api/devices GET /api/devices"},
      {"/api/devices?x=1", "/api/devices GET /api/devices"},
      {"/api/scan", "/api/scan GET /api/scan"},
      {"/api/quit", "/api/quit GET /api/quit"},
      {"/api/quit/", "/ GET /api/quit/"},
      {"/API/QUIT", "/ GET /API/QUIT"},
      {"/api", "/ GET /api"},
      {"/index.html", "/ GET /index.html"},
      {"/api/%71uit", "/api/quit GET /api/quit"},
      {"http://127.0.0.1:47521/api/scan", "/api/scan GET /api/scan"},
  };
  for (const auto& c : cases) {
    Reply reply = respond(router, get(c.target), 47521);
    EXPECT_EQ(reply.status, 200u) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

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
  };
  for (const auto& c : cases) {
    RequestHead head{"POST", "/api/quit", c.host, c.origin, false};
    Reply reply = respond(router, head, 47521);
    EXPECT_EQ(reply.status, c.status) << c.host.value_or("-") << " " << c.origin.value_or("-");
    if (c.status == 403) {
      EXPECT_EQ(reply.body, "forbidden\n");
    }
  }
  RequestHead twoHosts{"GET", "/", std::string("127.0.0.1:47521"), std::nullopt, true};
  EXPECT_EQ(respond(router, twoHosts, 47521).status, 403u);
}

TEST(Respond, TargetsThatAreNoPathAreBadRequests) {
  const Router router = recordingRouter();
  for (const char* target : {"a:?", "http:#", "a:b", "*", "http:", "%zz"}) {
    Reply reply = respond(router, get(target), 47521);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_EQ(reply.body, "400 Bad Request\n") << target;
  }
}

TEST(Respond, UnmatchedPathIsNotFound) {
  Router empty;
  Reply reply = respond(empty, get("/x"), 47521);
  EXPECT_EQ(reply.status, 404u);
  EXPECT_EQ(reply.body, "404 page not found\n");
}

TEST(ErrorReply, ReplacesLengthAndTypeKeepsOthers) {
  Reply reply;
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

}  // namespace
}  // namespace corvalite
