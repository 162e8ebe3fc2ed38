// The two hand-offs to the system: the privacy settings pane and a Messages
// conversation. Both start the system opener with one address and return at
// once, without waiting for it; only an opener that could not be started at
// all is reported, so that the page can fall back. Safe on any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace chatbloomed::app {

// Where Full Disk Access is granted.
inline constexpr std::string_view kFullDiskAccessAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

// The program that hands an address to its handler: "open" on macOS,
// "xdg-open" elsewhere (where "open" is an unrelated tool).
const char* opener_program();

// Starts the opener with kFullDiskAccessAddress (see start_detached).
base::Result<pid_t> open_system_settings();

// Starts the opener with "sms:" + `handle`, the handle byte for byte (see
// start_detached).
base::Result<pid_t> open_imessage(std::string_view handle);

// Starts `program`, looked up on PATH, with `argument` as its only argument:
// no shell; inherited environment, directory and standard streams (0, 1, 2),
// and no other descriptor of ours. Returns the child's pid, or why it could
// not be started: no such program, an argument over the system's limit, or
// one holding a NUL byte, which no argument list can carry. The child is
// reaped in the background when it ends, so it never lingers as a zombie;
// callers must not wait for it themselves.
base::Result<pid_t> start_detached(const char* program, const std::string& argument);

}  // namespace chatbloomed::app
