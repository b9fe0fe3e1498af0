// The threads of a decode: the helpers and the caller take the tasks of each
// run in turn, and a run ends when all its tasks have.  A task reads and
// writes only what its index gives it, so that the outcome does not depend
// on which thread takes it.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "decoder/pipeline.h"

namespace krv {

class Crew {
  public:
    using Task = void (*)(void* ctx, unsigned i);
    // The helpers started (at most n).
    int start(int n);
    // Tasks 0 .. tasks - 1, in the calling thread and the helpers.
    void run(unsigned tasks, Task f, void* ctx);
    ~Crew();

  private:
    static void* loop(void* self);
    void take() {
        for (unsigned i; (i = next_.fetch_add(1)) < tasks_;)
            f_(ctx_, i);
    }
    std::mutex m_;
    std::condition_variable go_, done_;
    Task f_ = nullptr;
    void* ctx_ = nullptr;
    unsigned tasks_ = 0;
    std::atomic<unsigned> next_{0};
    unsigned round_ = 0;
    int busy_ = 0;
    bool ending_ = false;
    int n_ = 0;
    pthread_t thread_[pipeline::kMaxThreads];
};

} // namespace krv
