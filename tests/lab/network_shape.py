"""The shape of GET /api/network, as the README writes it down: checked on
every document the lab and the Wine smoke test get, whatever it says."""

KINDS = {"ethernet", "wifi", "virtual", "tunnel", "other"}
SKIP_REASONS = {"down", "loopback", "no multicast", "no IPv4", "link-local only"}
INFO_REASONS = {"timeout", "refused", "unreachable", "not a controller", "too large",
                "cut short", "bad reply", "too many redirects", "not started"}
CATEGORIES = {"public", "private", "domain", "unknown"}

# The findings, most useful first, with the parameters each carries.
FINDINGS = {
    "no-network": set(),
    "firewall-blocks": {"interface", "category"},
    "listener-failed": {"interface", "error"},
    "tunnel-route": {"interface"},
    "nothing-heard": {"interface"},
    "no-controller-answered": {"interface", "hosts"},
    "no-details": {"count"},
    "silent-to-search": {"count"},
    "other-network": {"count"},
}
ORDER = list(FINDINGS)


def _count(value):
    return type(value) is int and value >= 0


def _socket_ok(s):
    if s == {"ok": True}:
        return True
    return (set(s) == {"ok", "error", "code"} and s["ok"] is False and
            isinstance(s["error"], str) and s["error"] and type(s["code"]) is int)


def _reason_ok(reason):
    if reason in INFO_REASONS:
        return True
    status = reason.removeprefix("http ")
    return reason.startswith("http ") and status.isdigit() and len(status) == 3


def check_shape(net, windows=False):
    """Fails unless `net` has every field of the route's document, of its
    type, and its findings in their order. Off Windows "windows" is null and
    no finding names a network category."""
    assert set(net) == {"scanning", "lastScan", "interfaces", "skipped", "routes", "details",
                        "windows", "findings"}, net
    assert type(net["scanning"]) is bool and _count(net["lastScan"])
    for i in net["interfaces"]:
        assert set(i) == {"name", "address", "prefix", "kind", "query", "listener", "sent",
                          "received", "hosts", "named"}, i
        assert i["name"] and i["kind"] in KINDS and 0 <= i["prefix"] <= 32, i
        assert _socket_ok(i["query"]) and _socket_ok(i["listener"]), i
        assert all(_count(i[k]) for k in ("sent", "received", "hosts", "named")), i
    for s in net["skipped"]:
        assert set(s) == {"name", "reason"} and s["name"] and s["reason"] in SKIP_REASONS, s
    routes = net["routes"]
    assert set(routes) == {"multicast", "default"}, routes
    assert all(v is None or (isinstance(v, str) and v) for v in routes.values()), routes
    details = net["details"]
    assert set(details) == {"asked", "answered", "failed"}, details
    assert _count(details["asked"]) and _count(details["answered"]), details
    for f in details["failed"]:
        assert set(f) == {"id", "ip", "reason"} and _reason_ok(f["reason"]), f
    if windows:
        check_windows(net["windows"])
    else:
        assert net["windows"] is None
    for f in net["findings"]:
        params = FINDINGS.get(f["key"])
        assert params is not None, f
        optional = {"category"} if windows and f["key"] == "nothing-heard" else set()
        assert params <= set(f) - {"key"} <= params | optional, f
        if "category" in f:
            assert f["category"] in CATEGORIES, f
    keys = [f["key"] for f in net["findings"]]
    assert keys == sorted(keys, key=ORDER.index), keys


def check_windows(view):
    """The Windows part: null, or networks with a category and a firewall
    state each, a count of block rules and the unicast-replies setting, any
    of them unknown."""
    if view is None:
        return
    assert set(view) == {"networks", "blockRules", "unicastReplies"}, view
    for n in view["networks"]:
        assert set(n) == {"interface", "category", "firewall"}, n
        assert n["category"] in CATEGORIES and n["firewall"] in (True, False, None), n
    assert view["blockRules"] is None or _count(view["blockRules"]), view
    assert view["unicastReplies"] in (True, False, None), view
