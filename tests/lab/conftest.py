import os
import signal
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import lab as lablib  # noqa: E402
from helpers import PEER_IP, TOOL_IP  # noqa: E402

# ctest's timeout sends SIGTERM: unwind so that every lab is removed.
signal.signal(signal.SIGTERM, signal.default_int_handler)


def pytest_collection_modifyitems(config, items):
    if os.geteuid() != 0:
        skip = pytest.mark.skip(reason="lab tests need root for network namespaces")
        for item in items:
            item.add_marker(skip)


@pytest.fixture
def lab():
    with lablib.Lab() as the_lab:
        yield the_lab


@pytest.fixture
def ns(lab):
    """A namespace of its own with only loopback."""
    return lab.netns("t")


@pytest.fixture
def pair(lab):
    """The tool's namespace and a peer namespace on one veth link, TOOL_IP
    and PEER_IP (helpers.py)."""
    tool_ns, peer_ns = lab.netns("tool"), lab.netns("peer")
    lab.link(tool_ns, TOOL_IP + "/24", peer_ns, PEER_IP + "/24")
    return tool_ns, peer_ns
