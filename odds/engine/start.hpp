// Where a session starts from: its first spin, or a session already in
// progress, checked against the session's lines and the moves its steps
// allow, without the chain's tables.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/lines.hpp"

#include <string>

namespace varkel::odds {

// A session in progress as its player gives it: the balance and the best
// balance so far in money (as the session holds them, round(x, 2)), and the
// step of the next spin.
struct SessionState {
    double balance = 0.0;
    double peak = 0.0;
    long long step = 1;
};

// A state of the chain.  `step` is at most last_step() + 1: every step past
// the last one that can play stops the session alike, so one stands for all.
struct ChainState {
    Cents balance = 0;
    Cents peak = 0;
    int step = 1;
};

// The chain's own start: the initial balance, its own peak, step 1.
ChainState chain_start(const Chain& chain);

// What makes `state` impossible for the session of `lines`, as a phrase for
// an error message, or an empty string when the session can be in it as far
// as its moves tell: a balance or a best balance off the session's grid or
// outside its lines, or a step that the step rule does not give there.
// `lines` must know its last step (Lines::last_step).
std::string impossible_state(const Lines& lines, const SessionState& state);

// How the session has already stopped at a possible `state`: its best
// balance reached the goal line, or the loop's tests stop it there (the
// next stake does not fit above the floor, or the table refuses it);
// Stop::none when a spin follows.  The reason in words, for an error
// message, in `why`.
Stop stopped_at(const Lines& lines, const SessionState& state, std::string& why);

// Whether the session has already stopped at a state of its chain.
inline bool stopped_at(const Chain& chain, const ChainState& state) {
    return state.peak >= chain.goal_line() || chain.stop_at(state.balance, state.step) != Stop::none;
}

// Whether `state` lies inside its block rather than at the block's entry
// (its peak, at step 1), where a solve starts as it does from the start.
inline bool inside_its_block(const ChainState& state) {
    return !(state.balance == state.peak && state.step == 1);
}

// The chain's state for a possible `state` (see impossible_state).
ChainState chain_state(const Chain& chain, const SessionState& state);

}  // namespace varkel::odds
