"""The committed application icon is what resources/make_icon.sh makes from
the page's logo: a changed drawing without a new icon, or an icon edited by
hand, fails here."""

import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[2]
ICON = ROOT / "resources" / "corvalite-finder.ico"


def test_committed_icon_is_made_from_the_logo(tmp_path):
    made = tmp_path / "icon.ico"
    subprocess.run([str(ROOT / "resources" / "make_icon.sh"), str(made)], check=True, timeout=120)
    assert made.read_bytes() == ICON.read_bytes(), \
        "resources/corvalite-finder.ico is not what make_icon.sh makes: run it and commit the icon"
