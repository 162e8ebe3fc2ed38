// The parts of the hand-offs that differ between the systems, one file each:
// hand_off_darwin.cpp on macOS, hand_off_posix.cpp elsewhere (the build picks
// one). Each also defines opener_program() (hand_off.h).
#pragma once

#include <spawn.h>

namespace chatbloomed::app::platform {

// posix_spawn flags the system needs beyond the signal ones hand_off.cpp sets.
short extra_spawn_flags();

// Adds to `actions` what keeps every descriptor of ours but the standard
// streams (0, 1, 2) from the child; false if that could not be arranged.
bool keep_only_standard_streams(posix_spawn_file_actions_t* actions);

}  // namespace chatbloomed::app::platform
