#include "presenter/worker_thread.hpp"

namespace kelmir {

bool WorkerThread::Start(std::function<void()> work) {
  if (running_.load()) return false;
  Join();  // the last call has returned; reap its thread
  running_.store(true);
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    running_.store(false);
  });
  return true;
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelmir
