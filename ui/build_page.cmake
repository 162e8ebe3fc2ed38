# Writes the page as it ships: ui/index.html with its style sheets and scripts
# put inside it, the fonts inlined as base64 data and the share address filled
# in, so that the embedded page is one document that needs nothing from the
# network and nothing from node at build time.
#
# cmake -DPAGE_SOURCE=ui/index.html -DFONT_DIR=ui/fonts
#       -DSHARE_URL_FILE=<file holding the share address> -DPAGE_OUTPUT=<out>
#       -DEMBED_TOOL=<chatbloomed-embed, which writes the base64>
#       -P build_page.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required PAGE_SOURCE FONT_DIR SHARE_URL_FILE PAGE_OUTPUT EMBED_TOOL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "build_page.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(page_dir "${PAGE_SOURCE}" DIRECTORY)
file(READ "${PAGE_SOURCE}" page)

# Each <link rel="stylesheet" href="..."> and <script src="..."></script> of
# the source names a file beside it. The files of each kind go, in the order
# named, into one element where the first of their tags stood: one style sheet
# and one script, as if written inline, so the page is parsed and first drawn
# as one piece. A part that would close its element early, or a reference the
# pattern does not cover, stops the build rather than ship a page that
# fetches or breaks.
function(inline_parts kind pattern path_pattern open close closing_tag)
  string(REGEX MATCHALL "${pattern}" tags "${page}")
  if(NOT tags)
    message(FATAL_ERROR "${PAGE_SOURCE} names no ${kind}")
  endif()
  set(joined "")
  foreach(tag IN LISTS tags)
    string(REGEX REPLACE "${pattern}" "\\1" part "${tag}")
    if(NOT part MATCHES "${path_pattern}")
      message(FATAL_ERROR "${PAGE_SOURCE}: '${part}' is not a file of the page's own folders")
    endif()
    if(NOT EXISTS "${page_dir}/${part}")
      message(FATAL_ERROR "${PAGE_SOURCE} names ${part}, which is missing")
    endif()
    file(READ "${page_dir}/${part}" text)
    string(TOLOWER "${text}" lowered)
    string(FIND "${lowered}" "${closing_tag}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${part} holds '${closing_tag}', which would end its element inside the page")
    endif()
    string(APPEND joined "${text}")
  endforeach()
  list(POP_FRONT tags first)
  string(REPLACE "${first}" "@CHATBLOOMED_PARTS@" page "${page}")
  foreach(tag IN LISTS tags)
    string(REPLACE "${tag}\n" "" page "${page}")
  endforeach()
  string(REPLACE "@CHATBLOOMED_PARTS@" "${open}\n${joined}${close}" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()

inline_parts("style sheet" "<link rel=\"stylesheet\" href=\"([^\"]*)\">"
  "^styles/[a-z0-9-]+\\.css$" "<style>" "</style>" "</style")
inline_parts("script" "<script src=\"([^\"]*)\"></script>"
  "^scripts/[a-z0-9-]+\\.js$" "<script>" "</script>" "</script")
string(TOLOWER "${page}" lowered)
foreach(leftover "<link" "<script src" " src=" " href=")
  string(FIND "${lowered}" "${leftover}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${PAGE_SOURCE} still refers to a file after inlining ('${leftover}')")
  endif()
endforeach()

# family | weight | file
set(font_faces
  "Space Grotesk|400|space-grotesk-latin-400-normal.woff2"
  "Space Grotesk|500|space-grotesk-latin-500-normal.woff2"
  "Space Grotesk|600|space-grotesk-latin-600-normal.woff2"
  "Space Grotesk|700|space-grotesk-latin-700-normal.woff2"
  "Space Mono|700|space-mono-latin-700-normal.woff2")

set(font_css "")
foreach(face IN LISTS font_faces)
  string(REPLACE "|" ";" fields "${face}")
  list(GET fields 0 family)
  list(GET fields 1 weight)
  list(GET fields 2 file)
  execute_process(
    COMMAND "${EMBED_TOOL}" --base64 "${FONT_DIR}/${file}"
    OUTPUT_VARIABLE data
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "chatbloomed-embed could not encode ${FONT_DIR}/${file}")
  endif()
  string(APPEND font_css
    "@font-face{font-family:'${family}';font-style:normal;font-weight:${weight};"
    "font-display:swap;src:url(data:font/woff2;base64,${data}) format('woff2')}\n")
endforeach()

file(READ "${SHARE_URL_FILE}" share_url)
string(STRIP "${share_url}" share_url)

foreach(placeholder "/*@CHATBLOOMED_FONT_FACES@*/" "@CHATBLOOMED_SHARE_URL@")
  string(FIND "${page}" "${placeholder}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_SOURCE} and its parts lack the placeholder ${placeholder}")
  endif()
endforeach()
string(REPLACE "/*@CHATBLOOMED_FONT_FACES@*/" "${font_css}" page "${page}")
string(REPLACE "@CHATBLOOMED_SHARE_URL@" "${share_url}" page "${page}")
file(WRITE "${PAGE_OUTPUT}" "${page}")
