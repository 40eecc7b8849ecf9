// What a solve may use, and what it says when a setting needs more.  Every
// limit is checked against the chain's shape before the work starts where the
// shape allows, so that a setting out of reach is refused at once, not after
// minutes of work.
#pragma once

namespace varkel::odds {

enum class Limit {
    states,  // the states a solve's passes visit, every pass of every block counted
    memory,  // the bytes of the arrays a solve holds at once
    steps,   // the step climbs past what a session can hold the stakes of
    spins,       // the spins sampled sessions play, all together
    operations,  // the operations of the yardsticks' solves
};

struct Limits {
    // Work: the states visited.  The bound checked before solving counts
    // every state of the chain's shape (more than a solve reaches: states too
    // unlikely to matter are not followed) times the passes a block may make
    // (one in plain mode), so that a solve let through never passes it.
    double max_states = 1e11;
    // The bytes of the arrays held at once, all worker threads together.
    double max_memory = 4e9;
};

// Thrown when a limit refuses a setting: which limit, what the setting needs
// (a limit raised to it lets the setting through) and what the limit allows.
struct LimitExceeded {
    Limit which;
    double needed;
    double allowed;
    // Counted as the work went (sampling's spins, the yardsticks'
    // operations): `needed` is then only what was spent when it stopped.
    bool counted = false;
    // Sampling's expected spins known only by estimate (sessions played
    // first): `needed` may be short of, or past, what the run plays.
    bool estimate = false;
};

}  // namespace varkel::odds
