from varkel_odds.cli import main

raise SystemExit(main())
