// SerialWorker: one background thread that runs slow commands one at a time,
// in the order they were posted, so the window's thread never waits for an
// analysis. Answers are handed to a callback on the worker thread; the shell
// moves them to its own main thread.
//
// post() may be called from any thread. Destroying the worker lets a running
// command finish in the background and drops the ones still queued; a process
// that exits meanwhile simply ends the thread.
#pragma once

#include <functional>
#include <memory>

#include "app/commands.h"

namespace chatbloomed::app {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `command`; `done` receives its reply on the worker thread. Returns
  // false (running nothing) when no thread could be started.
  bool post(Command command, std::function<void(Reply)> done);

 private:
  struct State;
  static void drain(const std::shared_ptr<State>& state);
  std::shared_ptr<State> m_state;
};

}  // namespace chatbloomed::app
