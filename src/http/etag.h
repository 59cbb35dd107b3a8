#pragma once
// Entity tags on the wire: which tags an If-None-Match value names, and the
// reply of a document that carries one.

#include <memory>
#include <string>
#include <string_view>

#include "http/reply.h"

namespace corvalite {

// Whether an If-None-Match value names `etag`: "*", or a list of tags of
// which one is `etag`, weak ("W/") or strong alike.
bool tagListed(std::string_view list, std::string_view etag);

// A JSON document tagged `etag`, never stored by the browser: 304 and no
// body for a GET whose If-None-Match names the tag, else `body` itself
// (kept by its cache, not copied). Other methods keep the whole document.
void taggedDocumentReply(Reply& reply, const Request& request, const std::string& etag,
                         std::shared_ptr<const std::string> body);

}  // namespace corvalite
