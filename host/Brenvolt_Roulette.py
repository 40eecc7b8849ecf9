"""Stand-in for the host's `Brenvolt_Roulette` module (imported, not called)."""
