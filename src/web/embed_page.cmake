# Puts the device page together and turns it into a C++ source file, run as
#   cmake -DMARKUP=index.html -DLOGO=logo.svg -DSTYLE=style.css -DSCRIPT=page.js
#         -DPOLLER=poller.js -DOUT=index_page.cpp -DPOLICY_OUT=policy.txt
#         -DPAGE_OUT=index.html -P embed_page.cmake
# The mark-up's marks are replaced: {{ICON}} by the logo made into an icon,
# {{LOGO}} by the logo, {{STYLE}} by the style sheet, {{POLLER}} by the poller's
# worker (a script element the browser does not run: the page makes its
# worker from that text) and {{SCRIPT}} by the page's script. The page's bytes
# become one raw string literal, `indexPage`, so nothing is read from disk at
# run time; PAGE_OUT gets the same bytes, to look at. The
# Content-Security-Policy sent with the page, `indexPagePolicy`, allows
# exactly its one inline style sheet and its one inline script by their
# SHA-256 hashes, so it is computed here from the very bytes that are
# embedded.

foreach(var MARKUP LOGO STYLE SCRIPT POLLER OUT POLICY_OUT PAGE_OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page.cmake: ${var} is not set")
  endif()
endforeach()

# The browser's parser turns CR LF into LF before it hashes an inline element,
# so every part is taken with LF line ends whatever the checkout did to it,
# and without the last line end (the mark-up puts each part on lines of its
# own).
function(read_part file out)
  file(READ "${file}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_part("${MARKUP}" page)
read_part("${LOGO}" logo)
read_part("${STYLE}" style)
read_part("${SCRIPT}" script)
read_part("${POLLER}" poller)
string(APPEND page "\n")

# A part must not end the element that holds it.
string(TOLOWER "${style}" lower)
string(FIND "${lower}" "</style" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${STYLE} holds </style")
endif()
foreach(part SCRIPT POLLER)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${${part}} holds </script")
  endif()
endforeach()

# The icon (logo_icon.cmake, the program's icon too), as a data: address (the
# policy allows images from data: only).
include("${CMAKE_CURRENT_LIST_DIR}/logo_icon.cmake")
logo_icon("${logo}" icon)
string(REPLACE "<" "%3C" icon "${icon}")
string(REPLACE ">" "%3E" icon "${icon}")
string(REPLACE "#" "%23" icon "${icon}")
set(icon "data:image/svg+xml,${icon}")

# Each mark once in the mark-up, in this order; the parts put in
# earlier are never searched for marks.
set(done "")
foreach(pair "{{ICON}}:icon" "{{STYLE}}:style" "{{LOGO}}:logo" "{{POLLER}}:poller" "{{SCRIPT}}:script")
  string(FIND "${pair}" ":" colon)
  string(SUBSTRING "${pair}" 0 ${colon} mark)
  math(EXPR colon "${colon} + 1")
  string(SUBSTRING "${pair}" ${colon} -1 name)
  string(FIND "${page}" "${mark}" first)
  string(FIND "${page}" "${mark}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${MARKUP} must hold ${mark} exactly once")
  endif()
  string(SUBSTRING "${page}" 0 ${first} before)
  string(LENGTH "${mark}" markLength)
  math(EXPR after "${first} + ${markLength}")
  string(SUBSTRING "${page}" ${after} -1 rest)
  string(APPEND done "${before}${${name}}")
  set(page "${rest}")
endforeach()
set(page "${done}${page}")

set(delimiter "corvalite_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the page holds the raw string delimiter )${delimiter}\"")
endif()

# The text between the one opening tag `open` and the closing tag `close`
# that follows it.
function(inline_element open close out)
  string(FIND "${page}" "${open}" first)
  string(FIND "${page}" "${open}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "the page must hold exactly one ${open}")
  endif()
  string(LENGTH "${open}" openLength)
  math(EXPR begin "${first} + ${openLength}")
  string(SUBSTRING "${page}" ${begin} -1 body)
  string(FIND "${body}" "${close}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the page's ${open} is not closed")
  endif()
  string(SUBSTRING "${body}" 0 ${end} body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# Standard base64 of the bytes written as the hexadecimal text `hex`. The
# policy names a hash in base64, CMake's string(SHA256) gives hexadecimal and
# CMake has no base64 encoder: the conversion is done here by hand, so that
# the hash is taken by CMake itself on every build host (Linux, the Windows
# cross build) with nothing more to install.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hexLength)
  set(result "")
  set(i 0)
  while(i LESS hexLength)
    math(EXPR left "${hexLength} - ${i}")
    if(left GREATER_EQUAL 6)
      set(take 6)
      set(digits 4)
      set(padding "")
    elseif(left EQUAL 4)
      set(take 4)
      set(digits 3)
      set(padding "=")
    else()
      set(take 2)
      set(digits 2)
      set(padding "==")
    endif()
    string(SUBSTRING "${hex}" ${i} ${take} chunk)
    math(EXPR value "(0x${chunk}) << ((6 - ${take}) * 4)")
    set(shift 18)
    foreach(n RANGE 1 ${digits})
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 letter)
      string(APPEND result "${letter}")
      math(EXPR shift "${shift} - 6")
    endforeach()
    string(APPEND result "${padding}")
    math(EXPR i "${i} + ${take}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(csp_hash text out)
  string(SHA256 hex "${text}")
  hex_to_base64("${hex}" b64)
  set(${out} "'sha256-${b64}'" PARENT_SCOPE)
endfunction()

inline_element("<style>" "</style>" style)
inline_element("<script>" "</script>" script)
csp_hash("${style}" styleHash)
csp_hash("${script}" scriptHash)

# The script polls from a worker that it makes itself from a blob: address.
set(policy "default-src 'none'; style-src ${styleHash}; script-src ${scriptHash}; worker-src blob:; img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

file(WRITE "${OUT}" "// Generated from src/web/page by src/web/embed_page.cmake: edit those.
#include \"web/page.h\"

namespace corvalite {

const std::string_view indexPagePolicy = \"${policy}\";

const std::string_view indexPage = R\"${delimiter}(${page})${delimiter}\";

}  // namespace corvalite
")
file(WRITE "${POLICY_OUT}" "${policy}\n")
file(WRITE "${PAGE_OUT}" "${page}")
