# Run after each link of a macOS bundle (cmake -P): copies every library the
# executable needs from outside the system into Contents/Frameworks and
# points the install names there, so the app starts on a Mac without the
# build machine's Homebrew; then signs the copies and the bundle. A Full Disk
# Access grant is tied to the signature, so an unsigned or linker-signed
# build would lose it on every rebuild.
#
#   -DBUNDLE=path/Name.app -DLIBRARY_DIRS=dir;dir -DIDENTITY=- -DCODESIGN=codesign
include(BundleUtilities)

# fixup_bundle would sign nothing and warns about the linker's ad hoc
# signature becoming invalid; the signing below replaces it.
fixup_bundle("${BUNDLE}" "" "${LIBRARY_DIRS}")

set(sign_args --force --sign "${IDENTITY}" --options runtime)
if(NOT IDENTITY STREQUAL "-")
  # A Developer ID signature needs a secure timestamp to be notarised.
  list(APPEND sign_args --timestamp)
endif()

file(GLOB copied_libraries "${BUNDLE}/Contents/Frameworks/*.dylib")
foreach(library IN LISTS copied_libraries)
  execute_process(COMMAND "${CODESIGN}" ${sign_args} "${library}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "codesign failed for ${library}")
  endif()
endforeach()
execute_process(COMMAND "${CODESIGN}" ${sign_args} "${BUNDLE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "codesign failed for ${BUNDLE}")
endif()
