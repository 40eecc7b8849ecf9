"""The planner: every figure of a session on one page in the browser,
recomputed as the player types (`varkel-odds serve`).

`questions` reads the page's inputs and answers with the package's figures
in the command line's words; `server` serves the page and its questions on
this machine (Starlette and uvicorn: the extra `varkel[planner]`, imported
only when serving); `command` is `varkel-odds serve`.
"""
