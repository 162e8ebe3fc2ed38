/*
 * Runs posted commands one at a time, in posting order, on a single detached thread that the first
 * post() starts. The queue and flags live in a State shared with that thread, so the destructor
 * only sets stopping and clears the queue, never joining; a command already running still calls
 * its callback.
 */
#include "app/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace chatbloomed::app {

struct SerialWorker::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<Command, std::function<void(Reply)>>> queue;
  bool started = false;
  bool stopping = false;
};

void SerialWorker::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::unique_lock lock(state->mutex);
    state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    // Checked before the queue, so jobs left after stopping never run.
    if (state->stopping) return;
    auto job = std::move(state->queue.front());
    state->queue.pop_front();
    // Unlocked before running, so post() is not blocked by a slow command.
    lock.unlock();
    job.second(job.first.run());
  }
}

SerialWorker::SerialWorker() : m_state(std::make_shared<State>()) {}

SerialWorker::~SerialWorker() {
  std::lock_guard lock(m_state->mutex);
  m_state->stopping = true;
  m_state->queue.clear();
  m_state->wake.notify_all();
}

bool SerialWorker::post(Command command, std::function<void(Reply)> done) {
  std::lock_guard lock(m_state->mutex);
  if (!m_state->started) {
    // Detached and sharing the state, so closing the window never waits for
    // an analysis that nobody will see.
    try {
      std::thread([state = m_state] { drain(state); }).detach();
    } catch (...) {
      return false;
    }
    // Set only once the thread exists, so a failed start is retried on the next post().
    m_state->started = true;
  }
  m_state->queue.emplace_back(std::move(command), std::move(done));
  m_state->wake.notify_one();
  return true;
}

}  // namespace chatbloomed::app
