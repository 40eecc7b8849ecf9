"""Chip placement: the number helpers, the optimiser and the stand-in table it plays on."""

from decimal import Decimal

import pytest

import Rondivo
import virtual_table
from chip_table import ChipTable


@pytest.fixture
def table(monkeypatch):
    """A fresh stand-in table with the default chips, empty felt."""
    fresh = virtual_table.Table()
    monkeypatch.setattr(virtual_table, "TABLE", fresh)
    return fresh


# --- the stand-in table -------------------------------------------------------

def test_table_adds_selected_chips_and_doubles_every_stake(table):
    Rondivo.click_at_base_unit("c", "t", "EUR", 0.1, 100, 100, "v")
    Rondivo.click_on_red("c", "t")
    Rondivo.click_on_first_half("c", "t")
    Rondivo.click_at_double("c", "t", 100, "v")
    Rondivo.click_at_base_unit("c", "t", "EUR", 5.0, 100, 100, "v")
    Rondivo.click_on_red("c", "t")
    Rondivo.click_on_second_half("c", "t")
    assert table.bets.standing() == {"red": Decimal("5.2"), "low": Decimal("0.2"), "high": Decimal(5)}
    assert table.bets.total() == Decimal("10.4")
    assert (table.bets.chip_selections, table.bets.chance_clicks, table.bets.double_presses) == (2, 4, 1)
    assert table.bets.clicks == 5
    table.bets.clear()
    assert table.bets.standing() == {} and table.bets.selected is None and table.bets.clicks == 0


@pytest.mark.parametrize("currency, chip, message", [
    ("GC", 0.5, "no chip of 0.5"),        # GC tables have whole chips only
    ("EUR", 0.25, "no chip of 0.25"),
    ("EUR", 0, "more than 0"),
])
def test_table_refuses_a_chip_it_does_not_have(table, currency, chip, message):
    with pytest.raises(ValueError, match=message):
        Rondivo.click_at_base_unit("c", "t", currency, chip, 100, 100, "v")


def test_table_refuses_a_click_before_a_chip_is_selected():
    felt = ChipTable()
    with pytest.raises(RuntimeError, match="before any chip"):
        felt.place("red")
    with pytest.raises(ValueError, match="no chance"):
        felt.stake("green")
