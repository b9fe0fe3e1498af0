// The process's one pool of worker threads (decoder/parallel/pool.h).
#include "decoder/parallel/pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "decoder/parallel/pipeline.h"

namespace krv::parallel {

struct Pool::State {
    std::mutex m;
    std::condition_variable work, done;
    std::vector<Job*> jobs; // the jobs begun and not yet ended
    pthread_t thread[pipeline::kMaxThreads];
    bool live[pipeline::kMaxThreads] = {}; // thread[i] runs loop()
    int workers = 0;                       // workers started or being started
    int wanted = 0;                        // workers asked for so far
    int starting = 0;                      // starts not yet returned
    int refused = 0;                       // starts the system refused
    std::condition_variable started;       // starting has come down to 0
    bool ending = false;
    std::atomic<unsigned> posted{0}; // jobs begun so far
    int asker = -1;                  // the processor of the thread that last asked for workers
};

namespace {

// A thread woken from the system's sleep may wait milliseconds for a core
// on a busy machine, longer than the step between two windows of a scan; so
// before it sleeps, a thread looks out this long for what it waits for.
constexpr auto kSpin = std::chrono::microseconds(200);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Returns once done() holds, or after kSpin.
template <class F> void spin_until(F done) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

// The system puts a new thread on the processor of the thread that starts
// it, where it waits until that one sleeps or its time is up: milliseconds,
// most of a small picture's decode.  So a thread is started on the other
// processors the process may use, and takes all of them back once running.
// A worker is kept off the processor of the thread that asked for it too,
// which goes on with its decode meanwhile.

// The processor the calling thread runs on; -1 where it cannot be told.
int current_processor() {
#ifdef __linux__
    return sched_getcpu();
#else
    return -1;
#endif
}

class Placement {
  public:
    // The processors the process may run on, as the first thread started
    // finds them.
    static Placement& process() {
        static Placement p;
        return p;
    }
    // attr asks for the processors other than the calling thread's and
    // `also` (-1: none), where any is left.
    void away([[maybe_unused]] pthread_attr_t& attr, [[maybe_unused]] int also) const {
#ifdef __linux__
        if (!known_) return;
        cpu_set_t away = allowed_;
        for (const int cpu : {current_processor(), also})
            if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &away) && CPU_COUNT(&away) > 1)
                CPU_CLR(cpu, &away);
        if (CPU_COUNT(&away) < CPU_COUNT(&allowed_))
            pthread_attr_setaffinity_np(&attr, sizeof away, &away);
#endif
    }
    // The thread started may run on all of them.
    void take_back() const {
#ifdef __linux__
        if (known_) pthread_setaffinity_np(pthread_self(), sizeof allowed_, &allowed_);
#endif
    }

  private:
    Placement() {
#ifdef __linux__
        known_ = sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
#endif
    }
#ifdef __linux__
    cpu_set_t allowed_;
    bool known_ = false;
#endif
};

// Starts f(ctx) on a new thread placed away from the calling one's
// processor and `also`; detached where asked.
bool start_placed(pthread_t& t, void* (*f)(void*), void* ctx, bool detached, int also) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return pthread_create(&t, nullptr, f, ctx) == 0;
    Placement::process().away(attr, also);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const bool ok = pthread_create(&t, &attr, f, ctx) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

} // namespace

void* Pool::loop(void* state) {
    auto& s = *static_cast<Pool::State*>(state);
    Placement::process().take_back();
    // Each worker starts up to two more before it takes work, so that the
    // workers a decode asks for are there in a few thread starts' time
    // rather than one after another.
    for (int k = 0; k < 2 && spawn(s); ++k) {
    }
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        Job* j = nullptr;
        const auto ready = [&] {
            if (s.ending) return true;
            for (Job* c : s.jobs)
                if (c->on_ < c->helpers_ && c->next_.load() < c->n_) {
                    j = c;
                    return true;
                }
            return false;
        };
        // A job open already (one begun while this worker started, or ran
        // its last task) is taken at once; otherwise the worker looks out
        // for the next one posted.
        if (!ready()) {
            const unsigned seen = s.posted.load();
            lock.unlock();
            spin_until([&] { return s.posted.load() != seen; });
            lock.lock();
            s.work.wait(lock, ready);
        }
        if (j == nullptr) return nullptr;
        ++j->on_;
        lock.unlock();
        j->take();
        lock.lock();
        if (j->on_.fetch_sub(1) == 1) s.done.notify_all();
    }
}

Pool::Pool() : s_(new State) {}

bool Pool::spawn(State& s) {
    int i, asker;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.ending || s.workers >= s.wanted) return false;
        i = s.workers++;
        ++s.starting;
        asker = s.asker;
    }
    pthread_t t;
    const bool ok = start_placed(t, loop, &s, false, asker);
    std::lock_guard<std::mutex> lock(s.m);
    if (ok) {
        s.thread[i] = t;
        s.live[i] = true;
    } else {
        // The system has no thread to give: no more are asked for.
        ++s.refused;
        s.wanted = s.workers;
    }
    if (--s.starting == 0) s.started.notify_all();
    return ok;
}

void Pool::grow(int n) {
    n = std::min(n, pipeline::kMaxThreads - 1);
    {
        std::lock_guard<std::mutex> lock(s_->m);
        if (n <= s_->wanted) return;
        s_->wanted = n;
        s_->asker = current_processor();
        // Workers still starting start the rest themselves.
        if (s_->starting > 0) return;
    }
    spawn(*s_);
}

void Pool::warm(int n) {
    grow(n);
}

int Pool::ensure(int n) {
    grow(n);
    std::lock_guard<std::mutex> lock(s_->m);
    return std::min(s_->wanted - s_->refused, std::max(n, 0));
}

void Pool::run(Job& job, void (*lead)(void*), void* lead_ctx) {
    State& s = *s_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.jobs.push_back(&job);
        s.posted.fetch_add(1);
    }
    s.work.notify_all();
    if (lead != nullptr) lead(lead_ctx);
    job.take();
    spin_until([&] { return job.on_.load() == 0; });
    std::unique_lock<std::mutex> lock(s.m);
    // Every task has been taken; those the workers took are done once the
    // last of them has left the job.
    s.done.wait(lock, [&] { return job.on_ == 0; });
    s.jobs.erase(std::find(s.jobs.begin(), s.jobs.end(), &job));
}

void Pool::start(Job& job) {
    State& s = *s_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.jobs.push_back(&job);
        s.posted.fetch_add(1);
    }
    s.work.notify_all();
}

void Pool::finish(Job& job) {
    State& s = *s_;
    // The tasks no worker has taken are dropped.
    job.next_.store(job.n_);
    std::unique_lock<std::mutex> lock(s.m);
    s.done.wait(lock, [&] { return job.on_ == 0; });
    s.jobs.erase(std::find(s.jobs.begin(), s.jobs.end(), &job));
}

Pool::~Pool() {
    {
        std::unique_lock<std::mutex> lock(s_->m);
        s_->ending = true;
        s_->started.wait(lock, [&] { return s_->starting == 0; });
    }
    s_->work.notify_all();
    for (int i = 0; i < s_->workers; ++i)
        if (s_->live[i]) pthread_join(s_->thread[i], nullptr);
    delete s_;
}

bool start_thread(void (*f)(void*), void* ctx) {
    struct Start {
        void (*f)(void*);
        void* ctx;
        static void* run(void* p) {
            const Start start = *static_cast<Start*>(p);
            delete static_cast<Start*>(p);
            Placement::process().take_back();
            start.f(start.ctx);
            return nullptr;
        }
    };
    auto* start = new Start{f, ctx};
    pthread_t t;
    if (start_placed(t, Start::run, start, true, -1)) return true;
    delete start;
    return false;
}

void await(const std::atomic<bool>& flag) {
    spin_until([&] { return flag.load(std::memory_order_acquire); });
    while (!flag.load(std::memory_order_acquire))
        flag.wait(false, std::memory_order_acquire);
}

Pool& pool() {
    // Made at the first use, on whichever thread asks first, and never taken
    // down: its workers end with the process, which the system ends all at
    // once.  Taken down at the exit, each worker would be woken from its
    // sleep and waited for, one after another: half a millisecond of every
    // small picture's run on this machine, for nothing.
    static Pool& p = *new Pool;
    return p;
}

} // namespace krv::parallel
