"""Plays the strategy against the stand-in host and prints what it does."""

import Varkel


def main():
    print("Varkel against the stand-in table")
    for spin in range(1, 7):
        bets = Varkel.even_bets_per_step(spin)
        print(f"  spin {spin}: bets {', '.join(bets)}")
    for number in (0, 7, 12, 29):
        colour = Varkel.get_color(number)
        wins, payout = Varkel.profit_on_step(number, 2, 1)
        print(f"  number {number:2}: colour {colour!s:5}  wins {wins}  payout at step 2: {payout}")
    print(f"  step that covers a shortfall of 10 with a base unit of 0.5: "
          f"{Varkel.step_after_conservative(10, 0.5)}")


if __name__ == "__main__":
    main()
