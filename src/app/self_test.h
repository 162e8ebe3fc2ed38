// The automation build's --self-test: a launch that checks, through the real
// window and bridge, that the app came up as it should, and exits 0 when it
// did or 1 (saying what failed) when it didn't. It is how a machine without a
// person in front of it (a macOS runner) tells a working bundle from one that
// merely starts.
//
// What is checked lives here, once; a shell only runs the two scripts in its
// page (in the page's own script world, where the bridge is) and measures
// its window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chatbloomed::app {

// Run once the page has loaded: starts the checks of the page and the bridge
// and leaves their outcome for kSelfTestPollScript. Its own value is a string.
extern const char kSelfTestStartScript[];
// Evaluates to the outcome as JSON text once the checks are done, to the
// empty string until then.
extern const char kSelfTestPollScript[];

// How often a shell runs kSelfTestPollScript, and how long it waits in all
// (from the launch) before it gives up.
inline constexpr int kSelfTestPollMilliseconds = 50;
inline constexpr int kSelfTestTimeoutSeconds = 60;

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window as the shell measures it. Both rectangles are in the screen's
// coordinates (whichever way up the platform counts them).
struct WindowGeometry {
  // The window's inner size (its web view), in logical pixels.
  int content_width = 0;
  int content_height = 0;
  // The whole window, frame and title bar included.
  ScreenRect frame;
  // The usable area of the window's screen: without menu bar, dock or panels.
  ScreenRect screen;
};

// Everything that is not as it should be, one line each, given the outcome
// text left by kSelfTestStartScript and the window's geometry; empty when
// all is well. The window must have the configured inner size and be centred
// in its screen's usable area to within a pixel; the page must be the app's,
// with a frozen bridge whose invoke is a function; an unknown command must
// reject with the not-found text. Without `with_history` (a HOME without
// Messages data) check_permissions must resolve with
// {"hasAccess":false,"reason":"not_found"}; with it, with
// {"hasAccess":true,"reason":"ok"}, and the newest year's review must hold
// messages, top contacts, words and emojis.
std::vector<std::string> self_test_failures(std::string_view page_outcome, const WindowGeometry& geometry,
                                            bool with_history);

// Writes the verdict to standard error and returns the exit status: 0 when
// `failures` is empty, 1 otherwise.
int report_self_test(const std::vector<std::string>& failures);

}  // namespace chatbloomed::app
