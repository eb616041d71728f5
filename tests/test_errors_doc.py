"""Every Python example of docs/errors.md runs as it stands, so the message shapes it shows hold."""
import re
from pathlib import Path

import pytest

DOC = Path(__file__).resolve().parents[1] / "docs" / "errors.md"
BLOCKS = re.findall(r"^```python\n(.*?)^```$", DOC.read_text(), flags=re.S | re.M)


def test_doc_has_examples():
    assert BLOCKS


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_example_runs(index):
    source = compile(BLOCKS[index], f"docs/errors.md example {index + 1}", "exec")
    exec(source, {"__name__": f"errors_example_{index}"})
