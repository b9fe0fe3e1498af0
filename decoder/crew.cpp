/*
 * Shares a run's numbered tasks between the caller and helper threads that sleep until the round
 * number changes.
 */
#include "decoder/crew.h"

namespace krv {

int Crew::start(int n) {
    // A failed creation ends the loop; run manages with the helpers counted so far, even none.
    while (n_ < n && n_ < pipeline::kMaxThreads &&
           pthread_create(&thread_[n_], nullptr, loop, this) == 0)
        ++n_;
    return n_;
}

void Crew::run(unsigned tasks, Task f, void* ctx) {
    {
        std::lock_guard<std::mutex> lock(m_);
        f_ = f;
        ctx_ = ctx;
        tasks_ = tasks;
        next_.store(0);
        busy_ = n_;
        ++round_;
    }
    go_.notify_all();
    take();
    std::unique_lock<std::mutex> lock(m_);
    // Waits for each helper, even one that got no task: a straggler still in take could mix this
    // run's fields with the next one's.
    done_.wait(lock, [&] { return busy_ == 0; });
}

Crew::~Crew() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ending_ = true;
    }
    go_.notify_all();
    for (int i = 0; i < n_; ++i)
        pthread_join(thread_[i], nullptr);
}

void* Crew::loop(void* self) {
    Crew& c = *static_cast<Crew*>(self);
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c.m_);
            // Comparing rounds lets a helper that was not yet waiting at the notify still join.
            c.go_.wait(lock, [&] { return c.ending_ || c.round_ != seen; });
            if (c.ending_) return nullptr;
            seen = c.round_;
        }
        c.take();
        std::lock_guard<std::mutex> lock(c.m_);
        if (--c.busy_ == 0) c.done_.notify_one();
    }
}

} // namespace krv
