#include "imageio/ordered_tasks.h"

#include <algorithm>
#include <system_error>

namespace yafa::imageio {

WorkerPool::WorkerPool(int jobs) : jobs_(jobs < 1 ? 1 : jobs) {
    if (jobs_ == 1) return;
    // A thread that cannot be started (no memory or threads left) leaves its
    // share to the others; with none the caller runs every task itself.
    try {
        for (int i = 0; i < jobs_; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    jobs_ = std::max(1, int(threads_.size()));
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(std::function<void()> task) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace yafa::imageio
