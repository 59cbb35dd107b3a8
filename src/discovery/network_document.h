#pragma once
// The document of GET /api/network: what the last cycle recorded and the
// findings drawn from it, as one compact JSON object and a line feed.
//
// {"scanning":bool,"lastScan":ms,
//  "interfaces":[{"name","address","prefix","kind","query":{"ok":true}|{"ok":false,"error":NAME,"code":N},
//                 "listener":(same),"sent","received","hosts","named"}],
//  "skipped":[{"name","reason"}],
//  "routes":{"multicast":NAME|null,"default":NAME|null},
//  "details":{"asked","answered","failed":[{"id","ip","reason"}]},
//  "windows":null|{"networks":[{"interface","category","firewall"}],"blockRules":N|null,
//                  "unicastReplies":bool|null},
//  "findings":[{"key",...parameters}]}

#include <string>
#include <vector>

#include "discovery/network_check.h"

namespace corvalite {

// Encodes `facts` and `findings`; every string goes through the JSON string
// writer. No lock: the facts are a copy.
std::string networkDocument(const NetworkFacts& facts, const std::vector<Finding>& findings);

}  // namespace corvalite
