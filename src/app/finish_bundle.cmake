# Run after each link of a macOS bundle (cmake -P): checks that every Mach-O
# in the bundle loads only what macOS ships, then signs the bundle. A Full
# Disk Access grant is tied to the signature, so an unsigned or
# linker-signed build would lose it on every rebuild.
#
#   -DBUNDLE=path/Name.app -DIDENTITY=- -DCODESIGN=codesign -DOTOOL=otool
#
# The hardened runtime goes with a Developer ID only: it turns on library
# validation, which admits Apple's code and code of the signer's team, and
# an ad hoc or self-made signature has no team. With nothing but the
# system's libraries loaded that would pass too, but a Developer ID build is
# the one that is notarised, and notarisation asks for the runtime and a
# secure timestamp.

# Every Mach-O file of the bundle (thin or universal), by its first bytes.
function(bundle_mach_o_files out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${BUNDLE}/Contents/*")
  set(found)
  foreach(path IN LISTS files)
    if(IS_SYMLINK "${path}")
      continue()
    endif()
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic MATCHES "^(feedface|feedfacf|cefaedfe|cffaedfe|cafebabe|bebafeca)$")
      list(APPEND found "${path}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

bundle_mach_o_files(binaries)
if(NOT binaries)
  message(FATAL_ERROR "no executable in ${BUNDLE}")
endif()
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${OTOOL}" -L "${binary}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "otool -L failed for ${binary}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Library lines are indented; the others name the file and its slice.
    if(line MATCHES "^[ \t]+([^ \t]+) \\(")
      set(library "${CMAKE_MATCH_1}")
      if(NOT library MATCHES "^(/usr/lib/|/System/Library/)")
        message(FATAL_ERROR "${binary} loads ${library}, which macOS does not ship: "
          "a Mac without this build machine's libraries could not start the app")
      endif()
    endif()
  endforeach()
endforeach()

set(sign_args --force --sign "${IDENTITY}")
if(IDENTITY MATCHES "^Developer ID Application")
  list(APPEND sign_args --options runtime --timestamp)
else()
  list(APPEND sign_args --timestamp=none)
endif()

# Inside out: anything nested first, the bundle (and its executable) last.
get_filename_component(executable_dir "${BUNDLE}/Contents/MacOS" ABSOLUTE)
foreach(binary IN LISTS binaries)
  get_filename_component(dir "${binary}" DIRECTORY)
  if(NOT dir STREQUAL executable_dir)
    execute_process(COMMAND "${CODESIGN}" ${sign_args} "${binary}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "codesign failed for ${binary}")
    endif()
  endif()
endforeach()
execute_process(COMMAND "${CODESIGN}" ${sign_args} "${BUNDLE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "codesign failed for ${BUNDLE}")
endif()
