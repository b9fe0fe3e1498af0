// The process's pool of workers, and a thread started as they are: each is
// started away from its starter's processor, and once running may run on
// every processor the process may (else a worker would leave one out of
// every decode).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "decoder/parallel/pool.h"

namespace {

#ifdef __linux__
struct Seen {
    cpu_set_t process;
    std::atomic<int> ran{0}, elsewhere{0};
    // The calling thread's processors against the process's.
    void check() {
        cpu_set_t mine;
        if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0 ||
            !CPU_EQUAL(&mine, &process))
            elsewhere.fetch_add(1);
        ran.fetch_add(1);
    }
    void wait_for_one() const {
        while (ran.load() == 0)
            sched_yield();
    }
};

TEST(Pool, WorkersRunWhereTheProcessMay) {
    Seen seen;
    ASSERT_EQ(sched_getaffinity(0, sizeof seen.process, &seen.process), 0);
    const int workers = krv::parallel::pool().ensure(3);
    if (workers == 0) GTEST_SKIP() << "the system gives no thread";
    krv::parallel::Job job([](void* ctx, unsigned) { static_cast<Seen*>(ctx)->check(); }, &seen, 64,
                           workers);
    // Its tasks go to the workers alone.
    krv::parallel::pool().start(job);
    seen.wait_for_one();
    krv::parallel::pool().finish(job);
    EXPECT_EQ(seen.elsewhere.load(), 0);
}

TEST(Pool, AThreadStartedBesideRunsWhereTheProcessMay) {
    Seen seen;
    ASSERT_EQ(sched_getaffinity(0, sizeof seen.process, &seen.process), 0);
    ASSERT_TRUE(
        krv::parallel::start_thread([](void* ctx) { static_cast<Seen*>(ctx)->check(); }, &seen));
    seen.wait_for_one();
    EXPECT_EQ(seen.elsewhere.load(), 0);
}
#else
TEST(Pool, WorkersRunWhereTheProcessMay) {
    GTEST_SKIP() << "processor sets are the Linux system's";
}
#endif

} // namespace
