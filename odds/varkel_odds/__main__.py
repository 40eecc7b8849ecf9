from varkel_odds.entry import main

raise SystemExit(main())
