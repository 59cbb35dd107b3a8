/*
 * Checks which problems healthProblems finds in a list of device facts, and in what order. A row
 * of the table starts from devices with nothing wrong, changes just the fields its case is about,
 * and gives the expected problems as lines of text. The problems found are turned into the same
 * kind of text and the two lists are compared whole, so a missing, extra or misplaced problem
 * fails the row.
 */
#include "health/problems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalite {
namespace {

// A device with its own name, IP and MAC, sound unless told otherwise.
HealthFacts sound(const std::string& id) {
  HealthFacts f;
  f.id = id;
  f.name = "name " + id;
  // The last number is the id's length plus the code of its last character: "a" gives 1 + 97 = 98
  // and "d1" gives 2 + 49 = 51. Ids used together in a row need different sums, or their devices
  // would share an address and add a problem the row does not expect.
  f.ip = "10.0.0." + std::to_string(id.size() + static_cast<unsigned char>(id.back()));
  f.mac = "MAC" + id;
  f.online = true;
  // Both readings are clear of the limits the table tests, 40 for the signal and 10,000 bytes for
  // the heap.
  f.health.Last.Signal = 80;
  f.health.Last.Heap = 50000;
  return f;
}

// Applies one change to a fresh sound device. The change is a callable taking HealthFacts&, so a
// row can pass what a helper below returns or a lambda of its own.
template <class Change>
HealthFacts with(const std::string& id, Change change) {
  HealthFacts f = sound(id);
  change(f);
  return f;
}

// Each problem as one line: key, ids, then its parameters.
std::string describe(const Problem& p) {
  std::string out(problemKeyText(p.key));
  for (const std::string& id : p.ids) out += " " + id;
  for (const ProblemDevice& d : p.devices) {
    out += " [" + d.id;
    // The parameters printed depend on the key. Duplicate names and shared addresses take the
    // default branch, and since their expected lines have no brackets, the rows also require their
    // devices list to be empty.
    switch (p.key) {
      case ProblemKey::restarting:
        out += " " + std::to_string(d.count) + " @" + std::to_string(d.last);
        break;
      case ProblemKey::dropping:
        out += " " + std::to_string(d.count);
        break;
      case ProblemKey::weakSignal:
        // Rssi and channel may be unknown and then print as a dash, so a signal of 39 alone reads
        // "39 - -".
        out += " " + std::to_string(*d.signal) + " " + (d.rssi ? std::to_string(*d.rssi) : "-") +
               " " + (d.channel ? std::to_string(*d.channel) : "-");
        break;
      case ProblemKey::lowMemory:
        out += " " + std::to_string(d.bytes);
        break;
      default:
        break;
    }
    out += "]";
  }
  // Printed whenever set, whatever the key, so a name or IP on a problem that should have none
  // breaks the comparison.
  if (!p.name.empty()) out += " name=" + p.name;
  if (!p.ip.empty()) out += " ip=" + p.ip;
  return out;
}

// Keeps the order healthProblems returns; sorting here would hide the order the rows test.
std::vector<std::string> described(const std::vector<HealthFacts>& facts) {
  std::vector<std::string> out;
  for (const Problem& p : healthProblems(facts)) out.push_back(describe(p));
  return out;
}

// Returns a change for with(). The inner lambda captures by value because it runs after the outer
// call and its parameters are gone.
const auto restarts = [](std::int64_t n, std::int64_t last) {
  return [=](HealthFacts& f) {
    f.health.Restarts = n;
    f.health.LastRestart = last;
  };
};
// A mark counts as a dropout once the device is back. Three marks while offline leave the last one
// pending, so two are expected; two marks while offline leave one, too few to report.
const auto marks = [](std::int64_t n, bool online) {
  return [=](HealthFacts& f) {
    f.health.offlineMarks = n;
    f.online = online;
  };
};
const auto signal = [](std::int16_t s) {
  return [=](HealthFacts& f) { f.health.Last.Signal = s; };
};
const auto heap = [](std::int64_t b) { return [=](HealthFacts& f) { f.health.Last.Heap = b; }; };
const auto named = [](std::string n) { return [=](HealthFacts& f) { f.name = n; }; };
// An empty IP or MAC stands for one not known yet.
const auto at = [](std::string ip, std::string mac) {
  return [=](HealthFacts& f) {
    f.ip = ip;
    f.mac = mac;
  };
};
// Already a change itself, unlike the helpers above, so it is passed as it is or called directly
// on the facts.
const auto offline = [](HealthFacts& f) { f.online = false; };

TEST(HealthProblems, Table) {
  const struct {
    const char* what;
    std::vector<HealthFacts> facts;
    std::vector<std::string> want;
  } cases[] = {
      {"a sound LAN", {sound("a"), sound("b"), sound("c")}, {}},
      {"nothing known yet",
       {with("a", [](HealthFacts& f) { f.health = {}; }),
        with("b", [](HealthFacts& f) { f.health = {}; })},
       {}},

      {"restarting: by count, then id, offline ones too",
       {with("b", restarts(1, 500)), with("a", restarts(1, 700)), with("c", restarts(3, 900)),
        with("d",
             [](HealthFacts& f) {
               // The first call builds the change and the second applies it, which lets one device
               // take two changes.
               restarts(2, 100)(f);
               f.online = false;
             })},
       {"restarting c d a b [c 3 @900] [d 2 @100] [a 1 @700] [b 1 @500]"}},
      {"dropping: twice or more, a pending mark not counted",
       {with("a", marks(2, true)), with("b", marks(1, true)), with("c", marks(2, false)),
        with("d", marks(3, false))},
       {"dropping a d [a 2] [d 2]"}},

      {"weak signal: below 40, online only",
       {with("a", signal(39)), with("b", signal(40)),
        with("c", [](HealthFacts& f) { f.health.Last = {30, -82, 11, "", {}, {}}; }),
        with("d",
             [](HealthFacts& f) {
               signal(10)(f);
               offline(f);
             }),
        with("e", [](HealthFacts& f) { f.health.Last.Signal.reset(); })},
       {"weak-signal a c [a 39 - -] [c 30 -82 11]"}},
      {"low memory: below 10,000 bytes, online only",
       {with("a", heap(9999)), with("b", heap(10000)),
        with("c",
             [](HealthFacts& f) {
               heap(8000)(f);
               offline(f);
             }),
        with("d", [](HealthFacts& f) { f.health.Last.Heap.reset(); })},
       {"low-memory a [a 9999]"}},

      {"duplicate names: without regard to case, online only, groups by lower-cased name",
       {with("a", named("Salon")), with("b", named("SALON")), with("c", named("salon")),
        with("d",
             [](HealthFacts& f) {
               named("Salon")(f);
               offline(f);
             }),
        with("e", named("Bar")), with("f", named("bar")), with("g", named("Cuisine"))},
       {"duplicate-name e f name=Bar", "duplicate-name a b c name=Salon"}},
      {"duplicate names: Unicode case too",
       {with("a", named("Éclair")), with("b", named("éCLAIR"))},
       {"duplicate-name a b name=Éclair"}},
      {"duplicate names: the entries by lower-cased name",
       {with("p", named("Delta")), with("q", named("delta")), with("r", named("alpha")),
        with("s", named("Alpha")), with("t", named("Charlie")), with("u", named("charlie")),
        with("v", named("bravo")), with("w", named("Bravo"))},
       {"duplicate-name r s name=alpha", "duplicate-name v w name=bravo",
        "duplicate-name t u name=Charlie", "duplicate-name p q name=Delta"}},
      {"duplicate names: ids by id, whatever the order the devices came in",
       {with("c", named("Salon")), with("a", named("salon")), with("b", named("SALON"))},
       {"duplicate-name a b c name=salon"}},
      {"one online device alone is no duplicate",
       {with("a", named("Salon")), with("b",
                                        [](HealthFacts& f) {
                                          // Same name as device a, yet offline, which leaves a
                                          // group of one and nothing to report.
                                          named("Salon")(f);
                                          offline(f);
                                        })},
       {}},

      {"shared address: MACs differ; groups by IP numerically",
       {with("a", at("10.0.0.10", "AA")), with("b", at("10.0.0.10", "BB")),
        with("c", at("10.0.0.9", "CC")), with("d", at("10.0.0.9", "DD")),
        with("e", at("10.0.0.9", ""))},
       {"shared-address c d e ip=10.0.0.9", "shared-address a b ip=10.0.0.10"}},
      {"shared address: by IP numerically across the third number",
       {with("a", at("10.0.1.0", "AA")), with("b", at("10.0.1.0", "BB")),
        with("c", at("10.0.0.255", "CC")), with("d", at("10.0.0.255", "DD"))},
       {"shared-address c d ip=10.0.0.255", "shared-address a b ip=10.0.1.0"}},
      {"shared address: same MAC is one controller seen twice",
       {with("a", at("10.0.0.5", "AA")), with("b", at("10.0.0.5", "AA"))},
       {}},
      {"shared address: one MAC unknown is no proof",
       {with("a", at("10.0.0.5", "AA")), with("b", at("10.0.0.5", ""))},
       {}},
      {"shared address: devices with no IP yet share none",
       {with("a", at("", "AA")), with("b", at("", "BB")), with("c", at("", ""))},
       {}},
      {"shared address: an offline holder does not count",
       {with("a", at("10.0.0.5", "AA")), with("b",
                                              [](HealthFacts& f) {
                                                // The MACs do differ here, so the empty result rests
                                                // on this device being offline.
                                                at("10.0.0.5", "BB")(f);
                                                offline(f);
                                              })},
       {}},

      {"every key, most serious first",
       {with("n1", at("10.0.0.50", "X1")), with("n2", at("10.0.0.50", "X2")), with("m", heap(100)),
        with("s", signal(5)), with("d1", named("Twin")), with("d2", named("twin")),
        with("r", restarts(1, 42)), with("o", marks(2, true))},
       {"restarting r [r 1 @42]", "dropping o [o 2]", "weak-signal s [s 5 - -]",
        "low-memory m [m 100]", "duplicate-name d1 d2 name=Twin",
        "shared-address n1 n2 ip=10.0.0.50"}},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.facts), c.want) << c.what;
}

}  // namespace
}  // namespace corvalite
