// The process's one pool of worker threads (decoder/parallel/pool.h).
#include "decoder/parallel/pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "decoder/parallel/pipeline.h"

namespace krv::parallel {

struct Pool::State {
    std::mutex m;
    std::condition_variable work, done;
    std::vector<Job*> jobs; // jobs with tasks not yet taken
    pthread_t thread[pipeline::kMaxThreads];
    int workers = 0;
    bool ending = false;
};

// Takes the job's next task, the lock held: the job leaves the list once its
// last task is taken.
unsigned Pool::take(State& s, Job& j) {
    const unsigned i = j.next_++;
    if (j.next_ == j.n_) s.jobs.erase(std::find(s.jobs.begin(), s.jobs.end(), &j));
    return i;
}

void* Pool::loop(void* state) {
    auto& s = *static_cast<Pool::State*>(state);
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        Job* j = nullptr;
        s.work.wait(lock, [&] {
            if (s.ending) return true;
            for (Job* c : s.jobs)
                if (c->on_ < c->helpers_) {
                    j = c;
                    return true;
                }
            return false;
        });
        if (j == nullptr) return nullptr;
        const unsigned i = take(s, *j);
        ++j->on_;
        lock.unlock();
        j->f_(j->ctx_, i);
        lock.lock();
        --j->on_;
        ++j->done_;
        s.done.notify_all();
    }
}

Pool::Pool() : s_(new State) {}

int Pool::ensure(int n) {
    std::lock_guard<std::mutex> lock(s_->m);
    n = std::min(n, pipeline::kMaxThreads - 1);
    while (s_->workers < n && pthread_create(&s_->thread[s_->workers], nullptr, loop, s_) == 0)
        ++s_->workers;
    return s_->workers;
}

void Pool::run(Job& job) {
    State& s = *s_;
    std::unique_lock<std::mutex> lock(s.m);
    if (job.n_ == 0) return;
    s.jobs.push_back(&job);
    s.work.notify_all();
    while (job.next_ < job.n_) {
        const unsigned i = take(s, job);
        lock.unlock();
        job.f_(job.ctx_, i);
        lock.lock();
        ++job.done_;
    }
    s.done.wait(lock, [&] { return job.done_ == job.n_; });
}

void Pool::start(Job& job) {
    State& s = *s_;
    std::lock_guard<std::mutex> lock(s.m);
    if (job.n_ == 0) return;
    s.jobs.push_back(&job);
    s.work.notify_all();
}

void Pool::finish(Job& job) {
    State& s = *s_;
    std::unique_lock<std::mutex> lock(s.m);
    if (job.next_ < job.n_) {
        s.jobs.erase(std::find(s.jobs.begin(), s.jobs.end(), &job));
        job.n_ = job.next_;
    }
    s.done.wait(lock, [&] { return job.done_ == job.n_; });
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(s_->m);
        s_->ending = true;
    }
    s_->work.notify_all();
    for (int i = 0; i < s_->workers; ++i)
        pthread_join(s_->thread[i], nullptr);
    delete s_;
}

Pool& pool() {
    // Made at the first use, on whichever thread asks first; its workers end
    // with the process.
    static Pool p;
    return p;
}

} // namespace krv::parallel
