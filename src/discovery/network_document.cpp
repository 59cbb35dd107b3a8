/*
 * Builds the whole document in a single string, appended to from front to back. Two small writers,
 * one for objects and one for arrays, put down the opening bracket when constructed and hand out
 * that same string for each value, so nested parts are written in place. Neither closes itself on
 * destruction: each needs its end() call, the inner one before the outer one goes on. The append
 * functions each write one complete value at the current end of the string, and the public
 * function strings them together under their keys.
 */
#include "discovery/network_document.h"

#include <optional>
#include <string_view>

#include "text/json_string.h"

namespace corvalite {
namespace {

// Writes one JSON object: its members with the commas between them.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  // Returns the buffer itself, so the caller must append exactly one value before asking for the
  // next key. After key("sent") the text ends in "sent": and waits for its number.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    appendJSONString(out_, name);
    out_ += ':';
    return out_;
  }
  void text(std::string_view name, std::string_view value) { appendJSONString(key(name), value); }
  void number(std::string_view name, std::uint64_t value) { key(name) += std::to_string(value); }
  void signedNumber(std::string_view name, std::int64_t value) {
    key(name) += std::to_string(value);
  }
  void flag(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  void textOrNull(std::string_view name, const std::optional<std::string>& value) {
    if (value)
      text(name, *value);
    else
      key(name) += "null";
  }
  void end() { out_ += '}'; }

 private:
  std::string& out_;
  // Kept per writer, so a nested object starts its own comma count and leaves the outer one's
  // alone.
  bool first_ = true;
};

// Writes one JSON array: its items with the commas between them.
class Items {
 public:
  explicit Items(std::string& out) : out_(out) { out_ += '['; }
  // Puts the comma before an item, not after it, so the last one needs no trimming and a list
  // without items comes out as [].
  std::string& next() {
    if (!first_) out_ += ',';
    first_ = false;
    return out_;
  }
  void end() { out_ += ']'; }

 private:
  std::string& out_;
  bool first_ = true;
};

void appendSocket(std::string& out, const SocketOpen& socket) {
  Members m(out);
  m.flag("ok", socket.ok);
  if (!socket.ok) {
    m.text("error", socket.error);
    m.signedNumber("code", socket.code);
  }
  m.end();
}

void appendAddress(std::string& out, const AddressRecord& a) {
  Members m(out);
  m.text("name", a.name);
  m.text("address", dottedIPv4(a.ip));
  m.number("prefix", a.prefix);
  m.text("kind", kindText(a.kind));
  appendSocket(m.key("query"), a.query);
  appendSocket(m.key("listener"), a.listener);
  m.number("sent", a.sent);
  m.number("received", a.received);
  m.number("hosts", a.hosts);
  m.number("named", a.named);
  m.end();
}

void appendInterfaces(std::string& out, const CycleRecord& cycle) {
  Items items(out);
  for (const AddressRecord& a : cycle.addresses) appendAddress(items.next(), a);
  items.end();
}

void appendSkipped(std::string& out, const CycleRecord& cycle) {
  Items items(out);
  for (const InterfaceInfo& info : cycle.interfaces) {
    if (!info.skipped) continue;
    // The item is taken only after the filter: calling next() for an interface that was not
    // skipped would leave a comma with no value behind it.
    Members m(items.next());
    m.text("name", info.name);
    m.text("reason", skipText(*info.skipped));
    m.end();
  }
  items.end();
}

void appendRoutes(std::string& out, const RouteInterfaces& routes) {
  Members m(out);
  m.textOrNull("multicast", routes.multicast);
  m.textOrNull("default", routes.defaultRoute);
  m.end();
}

void appendDetails(std::string& out, const InfoPassRecord& pass) {
  Members m(out);
  m.number("asked", pass.asked);
  m.number("answered", pass.answered);
  Items failed(m.key("failed"));
  for (const InfoFailure& f : pass.failed) {
    Members item(failed.next());
    item.text("id", f.id);
    item.text("ip", f.ip);
    item.text("reason", f.reason);
    item.end();
  }
  failed.end();
  m.end();
}

void appendWindows(std::string& out, const std::optional<WindowsNetworkView>& view) {
  // No view at all makes the member null; a view with unset parts is still an object, with null
  // for those parts.
  if (!view) {
    out += "null";
    return;
  }
  Members m(out);
  Items networks(m.key("networks"));
  for (const WindowsNetwork& network : view->networks) {
    Members item(networks.next());
    item.text("interface", network.interfaceName);
    item.text("category", network.category);
    if (network.firewall)
      item.flag("firewall", *network.firewall);
    else
      item.key("firewall") += "null";
    item.end();
  }
  networks.end();
  if (view->blockRules)
    m.signedNumber("blockRules", *view->blockRules);
  else
    m.key("blockRules") += "null";
  if (view->unicastReplies)
    m.flag("unicastReplies", *view->unicastReplies);
  else
    m.key("unicastReplies") += "null";
  m.end();
}

void appendFinding(std::string& out, const Finding& f) {
  Members m(out);
  m.text("key", f.key);
  // Unset parameters are left out here, not written as null: a finding with the key no-details and
  // a count of 3 becomes {"key":"no-details","count":3}.
  if (f.interfaceName) m.text("interface", *f.interfaceName);
  if (f.error) m.text("error", *f.error);
  if (f.category) m.text("category", *f.category);
  if (f.hosts) m.number("hosts", *f.hosts);
  if (f.count) m.number("count", *f.count);
  m.end();
}

}  // namespace

std::string networkDocument(const NetworkFacts& facts, const std::vector<Finding>& findings) {
  std::string out;
  Members m(out);
  m.flag("scanning", facts.scanning);
  m.signedNumber("lastScan", facts.lastScan);
  appendInterfaces(m.key("interfaces"), facts.cycle);
  appendSkipped(m.key("skipped"), facts.cycle);
  appendRoutes(m.key("routes"), facts.cycle.routes);
  appendDetails(m.key("details"), facts.infoPass);
  appendWindows(m.key("windows"), facts.cycle.windows);
  Items list(m.key("findings"));
  for (const Finding& f : findings) appendFinding(list.next(), f);
  list.end();
  m.end();
  out += '\n';
  return out;
}

}  // namespace corvalite
