// The thread pool and the team of a pass.
#include "engine/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/state.h"
#include "engine/parallel.h"
#include "models/guarded.h"
#include "test_support.h"

namespace vornak {
namespace {

// The same count as the other tests of this program ask for.
constexpr int kPoolThreads = 16;
const int kMade = pool::start(kPoolThreads);

TEST(PassThreads, TheTeamFollowsTheWorkTheTasksAndTheThreads) {
  struct Row {
    int threads, tasks;
    long long work, share;
    int team;
  } rows[] = {
      {15, 10, 1000000, 1024, 10},  // never more threads than tasks
      {15, 40, 1000000, 1024, 15},  // never more than the threads
      {15, 40, 2047, 1024, 1},      // below two shares: serial
      {15, 40, 2048, 1024, 2},      // two shares: two threads
      {15, 40, 5 * 1024 + 1, 1024, 5},
      {1, 40, 1000000, 1024, 1},  // one thread: serial
      {15, 1, 1000000, 1024, 1},  // one task: serial
      {15, 0, 1000000, 1024, 1},
      {24, 7, 0, 0, 7},  // share 0: every pass of two or more tasks
      {24, 1, 0, 0, 1},
      {3, 7, 0, 0, 3},
  };
  for (const Row& r : rows) {
    State s;
    s.model = &test::unit_model();
    s.threads = r.threads;
    s.par_min_steps = r.share;
    s.par_min_solve = r.share * 16;
    EXPECT_EQ(pass_threads(s, PassWork::kGillSteps, r.tasks, r.work), r.team)
        << r.threads << " threads, " << r.tasks << " tasks, " << r.work << " steps";
    EXPECT_EQ(pass_threads(s, PassWork::kSolverElements, r.tasks, r.work * 16), r.team)
        << r.threads << " threads, " << r.tasks << " tasks, " << r.work * 16 << " elements";
  }
}

TEST(PassThreads, TheDefaultSharesAreTheBreakEvenConstants) {
  State s;
  s.model = &test::unit_model();
  EXPECT_EQ(s.par_min_steps, kParMinSteps);
  EXPECT_EQ(s.par_min_solve, kParMinSolve);
}

// Runs a pass of `count` tasks on `team` threads in which the first
// `together` tasks wait for one another: it ends only when that many
// threads run tasks at once.  Returns the threads that ran tasks.
std::set<std::thread::id> pass_with_meeting(int team, int count, int together, bool* met) {
  std::mutex m;
  std::set<std::thread::id> ids;
  std::atomic<int> arrived{0};
  std::atomic<bool> all_met{true};
  const auto task = [&](int i) noexcept {
    {
      std::lock_guard<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
    }
    if (i >= together) return;
    arrived.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < together) {
      if (std::chrono::steady_clock::now() > until) {
        all_met = false;
        return;
      }
      std::this_thread::yield();
    }
  };
  for_each_task(team, count, task);
  *met = all_met;
  return ids;
}

TEST(Pool, MadeAtStartWithTheThreadsAsked) {
  EXPECT_EQ(kMade, kPoolThreads);
  EXPECT_EQ(pool::size(), kPoolThreads);
}

TEST(Pool, APassRunsOnItsWholeTeamAtOnce) {
  for (int team : {2, 3, kPoolThreads}) {
    bool met = false;
    const auto ids = pass_with_meeting(team, 3 * team, team, &met);
    EXPECT_TRUE(met) << team << " threads never ran at once";
    EXPECT_EQ(static_cast<int>(ids.size()), team);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u) << "the caller is a member";
  }
}

TEST(Pool, ATeamIsNeverLargerThanAskedNorThanThePool) {
  for (int team : {2, 5, 100}) {
    bool met = false;
    const auto ids = pass_with_meeting(team, 200, 0, &met);
    EXPECT_LE(static_cast<int>(ids.size()), std::min(team, kPoolThreads));
  }
}

TEST(Pool, EveryTaskRunsOnceAndTheCallerSeesTheirResults) {
  for (int team : {2, 4, kPoolThreads}) {
    for (int count : {1, 2, 7, 100, 1000}) {
      std::vector<int> runs(count, 0);
      for_each_task(team, count, [&](int i) noexcept { runs[i] += i + 1; });
      for (int i = 0; i < count; ++i) ASSERT_EQ(runs[i], i + 1) << team << "/" << count;
    }
  }
}

TEST(Pool, APassInsideAPassRunsOnItsOwnThread) {
  std::vector<std::thread::id> outer(4), inner(4 * 10);
  for_each_task(4, 4, [&](int i) noexcept {
    outer[i] = std::this_thread::get_id();
    for_each_task(4, 10, [&](int j) noexcept { inner[i * 10 + j] = std::this_thread::get_id(); });
  });
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 10; ++j) EXPECT_EQ(inner[i * 10 + j], outer[i]);
}

TEST(Pool, PassesFromTwoThreadsAtOnceBothEnd) {
  std::vector<long long> sums(2, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < 2; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 200; ++round) {
        std::vector<long long> parts(50, 0);
        for_each_task(4, 50, [&](int i) noexcept { parts[i] = i; });
        for (long long v : parts) sums[c] += v;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(sums[0], 200LL * 49 * 50 / 2);
  EXPECT_EQ(sums[1], 200LL * 49 * 50 / 2);
}

// Thrown by a task: its destructor runs when the pass has caught it and
// noted the failure.
struct Caught {
  std::atomic<bool>* gone;
  ~Caught() { gone->store(true, std::memory_order_release); }
};

TEST(Pool, AFailedTaskFailsThePassAndTheLaterOnesAreSkipped) {
  // Task 0 (the first handed out) fails; every other task that started
  // waits until the pass has noted that, so whatever is handed out after
  // it is skipped: at most one task per thread runs besides task 0.
  std::atomic<int> ran{0};
  std::atomic<bool> noted{false};
  const bool done = run_tasks(4, 1000, [&](int i) {
    ran.fetch_add(1);
    if (i == 0) throw Caught{&noted};
    while (!noted.load(std::memory_order_acquire)) std::this_thread::yield();
  });
  EXPECT_FALSE(done);
  EXPECT_LE(ran.load(), 4);
  EXPECT_TRUE(run_tasks(4, 10, [](int) {}));
}

TEST(Pool, EachTaskKeepsItsOwnFailureWhileTheOthersRunOn) {
  // A guarded function's trap, the exception of a failed allocation (not a
  // real one: the sanitizers stop at a huge request), another exception;
  // every fourth task succeeds.
  constexpr int kCount = 400;
  for (int team : {1, 4, kPoolThreads}) {
    std::vector<TaskFailure> failed(kCount, TaskFailure::kOther);
    std::vector<int> done(kCount, 0);
    std::atomic<int> ran{0};
    const std::string printed = test::stdout_of([&] {
      run_each_task(
          team, kCount,
          [&](int i) {
            ran.fetch_add(1);
            switch (i % 4) {
              case 1:
                done[i] = guarded_sqrt(-1) > 0;
                break;
              case 2:
                throw std::bad_alloc();
              case 3:
                throw std::runtime_error("task");
              default:
                done[i] = 1;
            }
          },
          failed.data());
    });
    EXPECT_EQ(ran.load(), kCount) << team << " threads";
    EXPECT_EQ(printed, "") << "a trap in a task was reported";
    const TaskFailure want[] = {TaskFailure::kNone, TaskFailure::kTrap, TaskFailure::kNoMemory,
                                TaskFailure::kOther};
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(failed[i], want[i % 4]) << "task " << i << " on " << team << " threads";
      ASSERT_EQ(done[i], i % 4 == 0 ? 1 : 0) << "task " << i;
    }
  }
}

TEST(Pool, WorkersWakeFromSleepForTheNextPass) {
  // Longer than the workers' spin: they sleep and must be woken.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool met = false;
    pass_with_meeting(kPoolThreads, kPoolThreads, kPoolThreads, &met);
    EXPECT_TRUE(met);
  }
}

TEST(Pool, MembersThatSpinAndMembersThatSleepMeetInOnePass) {
  // After a small pass its members spin a while, the others sleep: the
  // next whole-pool pass must wake every sleeping member, also when a
  // spinning one sees the pass first and wakes its part of the pool.
  std::atomic<int> ran{0};
  for (int round = 0; round < 300; ++round) {
    if (round % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for_each_task(3, 3, [&](int) noexcept { ran.fetch_add(1); });
    for_each_task(kPoolThreads, kPoolThreads, [&](int) noexcept { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 300 * (3 + kPoolThreads));
}

}  // namespace
}  // namespace vornak
