"""The shipped .pyi stubs against the modules' real names and parameter lists."""

import ast
import importlib.util
import json
import re
import shutil
import textwrap
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
VARKEL_STUB = ROOT / "strategy" / "Varkel.pyi"
INSTALLER_STUB = ROOT / "installer" / "Add_strategy_Varkel.pyi"

# A one-argument builtin keeps no parameter name, so its stub's name is held
# against this table instead of the module.
ONE_ARGUMENT = {
    "read_data_from_file": "file_path",
    "process_data": "data",
    "count_decimals": "num",
    "get_color": "result",
    "get_range": "result",
    "get_parity": "result",
    "even_bets_per_step": "spin",
    "bet_amount_per_step": "step",
}


def read_stub(path):
    """The stub's public names: {function: (positional-only, other parameters)} and the other names."""
    functions, others = {}, set()
    for node in ast.parse(path.read_text(encoding="utf-8")).body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args
            assert not (arguments.vararg or arguments.kwarg or arguments.kwonlyargs), node.name
            assert not (arguments.defaults or arguments.kw_defaults), f"{node.name}: no parameter has a default"
            every = [*arguments.posonlyargs, *arguments.args]
            assert all(a.annotation is not None for a in every) and node.returns is not None, node.name
            functions[node.name] = ([a.arg for a in arguments.posonlyargs], [a.arg for a in arguments.args])
        elif isinstance(node, ast.AnnAssign):
            others.add(node.target.id)
        elif isinstance(node, ast.Import):
            # Only `import x as x` re-exports a module from a stub.
            others.update(alias.name for alias in node.names if alias.asname == alias.name)
    return functions, {name for name in others if not name.startswith("_")}


def probe_keywords(function, params):
    """The parameter list the function reports through its argument errors.

    Each name given both by position and by keyword must be refused as given
    twice (so it is a parameter), and leaving out the i-th of the keywords must
    report i parameters before the first missing one (so it stands at place i).
    No probe gets past the argument check, so no function body runs.
    """
    n = len(params)
    for i, name in enumerate(params):
        with pytest.raises(TypeError) as twice:
            function(*range(n), **{name: 0})
        assert str(twice.value) == f"{function.__name__}() got multiple values for keyword argument '{name}'"
        with pytest.raises(TypeError) as missing:
            function(**{other: 0 for other in params if other != name})
        assert str(missing.value) == (
            f"{function.__name__}() takes exactly {n} positional argument{'' if n == 1 else 's'} ({i} given)")
    with pytest.raises(TypeError, match=rf"takes exactly {n} positional argument"):
        function(*range(n + 1))


def test_varkel_stub_names_exactly_the_module_functions(varkel):
    functions, others = read_stub(VARKEL_STUB)
    exported = {name for name, value in vars(varkel).items()
                if isinstance(value, types.BuiltinFunctionType) and value.__module__ == "Varkel"}
    assert set(functions) == exported
    assert len(exported) == 18
    assert others == set()


@pytest.mark.parametrize("name", sorted(read_stub(VARKEL_STUB)[0]))
def test_varkel_stub_parameters_match_the_function(varkel, name):
    positional_only, params = read_stub(VARKEL_STUB)[0][name]
    function = getattr(varkel, name)
    if name in ONE_ARGUMENT:
        assert (positional_only, params) == ([ONE_ARGUMENT[name]], [])
        with pytest.raises(TypeError, match="takes no keyword arguments"):
            function(**{ONE_ARGUMENT[name]: 1})
        with pytest.raises(TypeError, match=r"takes exactly one argument \(2 given\)"):
            function(1, 2)
    else:
        assert positional_only == [] and len(params) > 1
        probe_keywords(function, params)


def test_installer_stub_matches_the_module(run_python, tmp_path):
    # Importing the installer edits the page beside its file, so a copy of it
    # is imported in a fresh interpreter, from a folder with no page.
    spec = importlib.util.find_spec("Add_strategy_Varkel")
    assert spec is not None and spec.origin is not None
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy2(spec.origin, alone)
    functions, others = read_stub(INSTALLER_STUB)
    ((name, (positional_only, params)),) = functions.items()
    assert positional_only == []

    done = run_python(textwrap.dedent(f"""
        import json, sys
        import Add_strategy_Varkel as m
        function = getattr(m, {name!r})
        params = {params!r}
        n = len(params)
        probes = []
        for i, name in enumerate(params):
            for args, kwargs in (((*range(n),), {{name: 0}}),
                                 ((), {{p: 0 for p in params if p != name}})):
                try:
                    function(*args, **kwargs)
                except TypeError as error:
                    probes.append(str(error))
        names = sorted(k for k in vars(m) if not k.startswith("__"))
        print(json.dumps({{"names": names, "file": m.__file__, "probes": probes}}))
    """), path=[alone])
    *printed, report_line = done.stdout.splitlines()
    report = json.loads(report_line)

    assert Path(report["file"]).parent == alone
    assert report["names"] == sorted({*functions, *others})
    n = len(params)
    assert report["probes"] == [
        message
        for i, param in enumerate(params)
        for message in (f"{name}() got multiple values for keyword argument '{param}'",
                        f"{name}() takes exactly {n} positional arguments ({i} given)")
    ]
    # The import reported the missing page as a line of its own.
    assert len(printed) == 1 and re.match(r"An error occurred: ", printed[0])
