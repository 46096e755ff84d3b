// Frames encoded on a bounded number of threads and handed back in the order
// they were given, so that files are written exactly as by one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace yafa::imageio {

// jobs worker threads, the caller only decoding and writing meanwhile; with
// one job every task runs at once on the caller's thread.
class WorkerPool {
public:
    explicit WorkerPool(int jobs);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int jobs() const { return jobs_; }
    void Run(std::function<void()> task);

private:
    void Work();

    int jobs_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// At most `window` results wait at once: the caller takes the oldest before
// it gives more, which bounds the frames held in memory.
template <typename Result>
class OrderedTasks {
public:
    OrderedTasks(WorkerPool& pool, size_t window) : pool_(pool), window_(window < 1 ? 1 : window) {}

    bool full() const { return pending_.size() >= window_; }
    bool empty() const { return pending_.empty(); }

    void Submit(std::function<Result()> task) {
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        pending_.push_back(job->get_future());
        pool_.Run([job] { (*job)(); });
    }

    // Waits for the oldest task still pending.
    Result TakeOldest() {
        Result r = pending_.front().get();
        pending_.pop_front();
        return r;
    }

private:
    WorkerPool& pool_;
    size_t window_;
    std::deque<std::future<Result>> pending_;
};

}  // namespace yafa::imageio
