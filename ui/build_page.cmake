# Writes the page as it ships: the source page with the fonts inlined as
# base64 data and the share address filled in, so that the embedded page
# needs nothing from the network and nothing from node at build time.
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

file(READ "${PAGE_SOURCE}" page)
foreach(placeholder "/*@CHATBLOOMED_FONT_FACES@*/" "@CHATBLOOMED_SHARE_URL@")
  string(FIND "${page}" "${placeholder}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_SOURCE} lacks the placeholder ${placeholder}")
  endif()
endforeach()
string(REPLACE "/*@CHATBLOOMED_FONT_FACES@*/" "${font_css}" page "${page}")
string(REPLACE "@CHATBLOOMED_SHARE_URL@" "${share_url}" page "${page}")
file(WRITE "${PAGE_OUTPUT}" "${page}")
