#pragma once
// The device page: one self-contained HTML document (inline style sheet,
// script and pictures) compiled into the executable, put together at build
// time from the files of src/web/page.

#include <string_view>

namespace corvalite {

// The page's bytes, UTF-8.
extern const std::string_view indexPage;

// The Content-Security-Policy sent with the page: only its own inline style
// sheet and script run (allowed by their SHA-256 hashes), nothing is loaded
// from elsewhere, and requests go only to this server. Device texts come from
// anyone on the local network; this is the second line behind the escaping.
extern const std::string_view indexPagePolicy;

}  // namespace corvalite
