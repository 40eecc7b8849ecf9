"""Every default of the package's questions, in one place: each function
names its default here, and the command line shows the same figures."""

#: Sessions in one of the host's estimates (Varkel_Percentage).
ESTIMATE_SESSIONS = 10_000
#: A solve is refused (SolveLimitError) when its passes could visit more
#: states than this (they visit fewer: states too unlikely to matter are
#: not followed).
DEFAULT_MAX_STATES = 1e11
#: ... or when the arrays it holds, all threads together, and the results
#: it hands back could need more bytes than this.
DEFAULT_MAX_MEMORY = 4e9
#: Sampling is refused (SolveLimitError) when its sessions would play more
#: spins than this, all together: some 45 s of sampling.  simulate_odds's
#: sessions (max_spins) and the length's sampled quantiles
#: (max_sampled_spins) alike.
DEFAULT_MAX_SAMPLED_SPINS = 2e9
#: The length's quantiles are sampled instead of passed over exactly (at
#: once, when the pass would need more by its estimate; or once it has
#: moved this many) past this many state-spins (max_state_spins): some five
#: seconds of work on two cores.
DEFAULT_MAX_STATE_SPINS = 1e10
#: The quantiles the length gives unless asked for others.
DEFAULT_QUANTILES = (0.5, 0.9, 0.99)
#: Sessions played when the length's quantiles are sampled.
DEFAULT_LENGTH_SESSIONS = 100_000
#: The operations the yardsticks' two one-chance sessions may take together
#: before SolveLimitError (max_operations): about a second.
DEFAULT_MAX_OPERATIONS = 3e8
#: A season is refused (SolveLimitError) when its pass over the pot could
#: take more operations than this (a multiply-add of its sums, a Fourier
#: transform counted as what it stands in for): some ten seconds.
DEFAULT_MAX_SEASON_OPERATIONS = 1e11
