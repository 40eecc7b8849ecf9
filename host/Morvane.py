"""Stand-in for the host's `Morvane` module: the live balance graph."""


class LiveGraph:
    def __init__(self, caption, strategy, icon_path, starting_balance):
        self.caption = caption
        self.strategy = strategy
        self.icon_path = icon_path
        self.starting_balance = starting_balance
        self.updates = []

    def update_graph(self, name, x_values, balances, stake):
        self.updates.append((name, list(x_values), list(balances), stake))

    def keep_alive(self):
        pass

    def run(self):
        pass
