#include "odds/engine/ordered_merge.hpp"

#include "odds/engine/threads.hpp"

namespace varkel::odds {
namespace {

// The pool's places: room for a worker's run, and for each worker to be a
// few blocks ahead of the merges.
std::int64_t slots_for(const OrderedBlocks& work, int workers) {
    const std::int64_t run = work.run_length();
    return (run > 1 ? 2 * run : 0) + 4 * static_cast<std::int64_t>(workers);
}

void run_alone(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
    std::int64_t next = first;
    // Asked between blocks and between rows.
    CallerCheckpoint checkpoint(pace, [&work, &next] { return work.share_done(next); });
    const std::int64_t slots = slots_for(work, 1);
    work.prepare({&checkpoint}, slots);
    const std::int64_t run = work.run_length();
    for (std::int64_t a = first; a <= last; a += run) {
        const std::int64_t b = a + run - 1 < last ? a + run - 1 : last;
        std::vector<bool> solved;
        for (std::int64_t p = a; p <= b; ++p) {
            checkpoint.check();
            solved.push_back(run > 1 || work.reached(p));
            if (solved.back()) {
                work.solve(p, 0, p % slots);
            }
        }
        for (std::int64_t p = a; p <= b; ++p) {
            work.settle(p, 0, p % slots, solved[static_cast<std::size_t>(p - a)]);
            work.merge(p, p % slots);
            next = p + 1;
        }
    }
}

#if VARKEL_ODDS_THREADS
void run_together(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
    const int count = pace.threads;
    Crew crew;
    std::atomic<bool>& stop = crew.stop;
    std::mutex& mutex = crew.mutex;
    std::condition_variable& turn = crew.turn;
    std::vector<StopCheckpoint> checkpoints(static_cast<std::size_t>(count), StopCheckpoint(stop));
    std::vector<Checkpoint*> each;
    for (auto& c : checkpoints) {
        each.push_back(&c);
    }
    const std::int64_t slots = slots_for(work, count);
    work.prepare(each, slots);

    std::int64_t next_block = first;
    std::int64_t next_merge = first;
    // The blocks waiting in the pool, by place: which block, and whether it
    // was solved; and whether a worker is merging.
    struct Waiting {
        std::int64_t block = -1;
        bool solved = false;
    };
    std::vector<Waiting> waiting(static_cast<std::size_t>(slots));
    bool merging = false;

    // With the lock held: merges the blocks waiting from next_merge on,
    // unless another worker is at it (it will find them).
    auto merge_waiting = [&](std::unique_lock<std::mutex>& lock, int w) {
        if (merging) {
            return;
        }
        merging = true;
        while (!stop && next_merge <= last) {
            const std::int64_t p = next_merge;
            Waiting& place = waiting[static_cast<std::size_t>(p % slots)];
            if (place.block != p) {
                break;
            }
            lock.unlock();
            try {
                work.settle(p, w, p % slots, place.solved);
            } catch (...) {
                lock.lock();
                merging = false;
                throw;
            }
            lock.lock();
            if (stop) {
                break;
            }
            work.merge(p, p % slots);
            place.block = -1;
            ++next_merge;
            turn.notify_all();
        }
        merging = false;
    };
    const std::int64_t run = work.run_length();
    auto worker = [&](int w) {
        std::vector<bool> solved;
        for (;;) {
            std::int64_t a = 0;
            std::int64_t b = 0;
            solved.clear();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop || next_block > last) {
                    break;
                }
                a = next_block;
                b = a + run - 1 < last ? a + run - 1 : last;
                next_block = b + 1;
                for (std::int64_t p = a; p <= b; ++p) {
                    solved.push_back(run > 1 || work.reached(p));
                }
            }
            for (std::int64_t p = a; p <= b; ++p) {
                {
                    // Block p takes the place of block p - slots, once merged.
                    std::unique_lock<std::mutex> lock(mutex);
                    turn.wait(lock, [&] { return stop || next_merge > p - slots; });
                    if (stop) {
                        throw Abandoned{};
                    }
                }
                const bool done = solved[static_cast<std::size_t>(p - a)];
                if (done) {
                    work.solve(p, w, p % slots);
                }
                std::unique_lock<std::mutex> lock(mutex);
                waiting[static_cast<std::size_t>(p % slots)] = Waiting{p, done};
                merge_waiting(lock, w);
            }
        }
    };

    // A thread the system cannot start leaves the work to those that did:
    // they take blocks as they go, so fewer only take longer.  With none
    // started, the calling thread does it all.
    if (crew.start(count, worker) == 0) {
        Pace alone = pace;
        alone.threads = 1;
        run_alone(work, first, last, alone);
        return;
    }
    crew.watch(pace, [&] { return work.share_done(next_merge); });
}
#endif

}  // namespace

void run_in_order(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
#if VARKEL_ODDS_THREADS
    if (pace.threads > 1) {
        run_together(work, first, last, pace);
        return;
    }
#endif
    run_alone(work, first, last, pace);
}

}  // namespace varkel::odds
