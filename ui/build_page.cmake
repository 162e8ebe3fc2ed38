# Writes the page as it ships: the source page with the fonts inlined as
# base64 data and the share address filled in, so that the embedded page
# needs nothing from the network and nothing from node at build time.
#
# cmake -DPAGE_SOURCE=ui/index.html -DFONT_DIR=ui/fonts
#       -DSHARE_URL_FILE=<file holding the share address> -DPAGE_OUTPUT=<out>
#       -P build_page.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required PAGE_SOURCE FONT_DIR SHARE_URL_FILE PAGE_OUTPUT)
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

# CMake has no base64; three hex digits (12 bits) are exactly two base64
# characters, so one 4096-entry table turns the hex dump into base64.
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(hex_digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
set(value 0)
foreach(a IN LISTS hex_digits)
  foreach(b IN LISTS hex_digits)
    foreach(c IN LISTS hex_digits)
      math(EXPR high "${value} >> 6")
      math(EXPR low "${value} & 63")
      string(SUBSTRING "${alphabet}" ${high} 1 first)
      string(SUBSTRING "${alphabet}" ${low} 1 second)
      set(b64_${a}${b}${c} "${first}${second}")
      math(EXPR value "${value} + 1")
    endforeach()
  endforeach()
endforeach()

function(base64_of_file path out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  math(EXPR rest "${byte_count} % 3")
  # Zero bits fill the last group; the '=' padding then replaces the
  # characters that only carry them.
  if(rest EQUAL 1)
    string(APPEND hex "0000")
  elseif(rest EQUAL 2)
    string(APPEND hex "00")
  endif()
  # Work in slices: appending to one long string is quadratic in CMake.
  set(encoded "")
  string(LENGTH "${hex}" hex_length)
  set(slice_size 6000)
  set(offset 0)
  while(offset LESS hex_length)
    string(SUBSTRING "${hex}" ${offset} ${slice_size} slice)
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f])" "\\1;" triples "${slice}")
    set(piece "")
    foreach(triple IN LISTS triples)
      string(APPEND piece "${b64_${triple}}")
    endforeach()
    string(APPEND encoded "${piece}")
    math(EXPR offset "${offset} + ${slice_size}")
  endwhile()
  string(LENGTH "${encoded}" encoded_length)
  if(rest EQUAL 1)
    math(EXPR keep "${encoded_length} - 2")
    string(SUBSTRING "${encoded}" 0 ${keep} encoded)
    string(APPEND encoded "==")
  elseif(rest EQUAL 2)
    math(EXPR keep "${encoded_length} - 1")
    string(SUBSTRING "${encoded}" 0 ${keep} encoded)
    string(APPEND encoded "=")
  endif()
  set(${out_var} "${encoded}" PARENT_SCOPE)
endfunction()

set(font_css "")
foreach(face IN LISTS font_faces)
  string(REPLACE "|" ";" fields "${face}")
  list(GET fields 0 family)
  list(GET fields 1 weight)
  list(GET fields 2 file)
  base64_of_file("${FONT_DIR}/${file}" data)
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
