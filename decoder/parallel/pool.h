// The process's one pool of worker threads, shared by every decode: the
// windows' parts and the ring's workers of a scan are jobs on it.  Workers
// are started as decodes ask for them, up to kMaxThreads - 1, and kept for
// the life of the process; two decodes at once share them.  Nobody waits for
// a worker to start: a job's tasks go to the workers there are, and one that
// starts later takes its part in the jobs still open.
#pragma once
#include <atomic>

namespace krv::parallel {

// Tasks 0 ... n - 1 of f, each run once, on at most `helpers` of the pool's
// workers at a time (and on the calling thread, for a job run with run()).
// A job lives with its caller from run() or start() to its end.
class Job {
  public:
    using Task = void (*)(void* ctx, unsigned i);
    Job(Task f, void* ctx, unsigned n, int helpers) : f_(f), ctx_(ctx), n_(n), helpers_(helpers) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

  private:
    friend class Pool;
    // Runs the job's tasks not yet taken, one after another.
    void take() {
        for (unsigned i; (i = next_.fetch_add(1)) < n_;)
            f_(ctx_, i);
    }
    Task f_;
    void* ctx_;
    const unsigned n_;
    const int helpers_;
    std::atomic<unsigned> next_{0}; // the first task not yet taken
    std::atomic<int> on_{0};        // workers taking its tasks (changed with the pool's lock held)
};

class Pool {
  public:
    // Has workers up to n started, and returns how many of them the jobs
    // may count on (those the system could not start aside), at once:
    // those not yet running join the jobs as they come.
    int ensure(int n);
    // The same, for a decode that will soon ask for them (once its frame
    // header has been read): the workers start while it goes on.
    void warm(int n);
    // Runs every task of the job, on the calling thread and the workers;
    // returns once all have run.  Where lead is given, the calling thread
    // runs it first, while the workers begin the tasks.
    void run(Job& job, void (*lead)(void*) = nullptr, void* lead_ctx = nullptr);
    // Hands the job's tasks to the workers alone (long tasks: the ring's
    // workers), and ends it: the tasks no worker has taken are dropped, and
    // finish returns once those taken have run.
    void start(Job& job);
    void finish(Job& job);

    Pool();
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

  private:
    struct State;
    static void* loop(void* state);
    // Starts one more worker where fewer than those wanted have been
    // started; false where none was started.
    static bool spawn(State& s);
    void grow(int n);
    State* const s_;
};

// The pool of the process.
Pool& pool();

// Runs f(ctx) on a thread of its own, never joined, started as the pool's
// workers are (on another processor than the calling thread's, where the
// process may use another); false where the system gives no thread.
bool start_thread(void (*f)(void*), void* ctx);

// Returns once flag is set: a task that waits for the lead of its job.
void await(const std::atomic<bool>& flag);

} // namespace krv::parallel
