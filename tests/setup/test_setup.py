"""scripts/setup against a throw-away root, with stand-ins for apt-get,
dpkg-query and npm: the machine's own packages and services are never
touched. The stand-in apt-get does what installing the test packages does to
a Debian machine: it lays down unit files and init scripts, enables them as
deb-systemd-helper and update-rc.d do, and starts each daemon unless
policy-rc.d answers 101, as invoke-rc.d does."""

import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
LIB = "lib/systemd/system"
WANTS = "etc/systemd/system/multi-user.target.wants"

FAKE_APT = r"""#!/bin/bash
set -e
root=$CORVALITE_SETUP_ROOT
[ "$1" = update ] && exit 0
echo "$@" >>"$LOG_DIR/apt-args"
unit() {  # name wanted-by
  printf '[Service]\nExecStart=/usr/sbin/%s\n[Install]\nWantedBy=%s\n' "${1%.*}" "$2" >"$root/lib/systemd/system/$1"
  mkdir -p "$root/etc/systemd/system/$2.wants"
  ln -sf "/lib/systemd/system/$1" "$root/etc/systemd/system/$2.wants/$1"
}
start() {  # as invoke-rc.d and deb-systemd-invoke: ask policy-rc.d first
  rc=0; [ -x "$root/usr/sbin/policy-rc.d" ] && { "$root/usr/sbin/policy-rc.d" "$1" start || rc=$?; }
  echo "$1 $rc" >>"$LOG_DIR/policy"
  if [ "$rc" -ne 101 ]; then "$LOG_DIR/bin/$1" 300 & echo $! >>"$LOG_DIR/started"; fi
}
unit nginx.service multi-user.target
unit mdnsd.service multi-user.target
unit avahi-daemon.service multi-user.target
ln -sf /lib/systemd/system/avahi-daemon.service "$root/etc/systemd/system/dbus-org.freedesktop.Avahi.service"
unit avahi-daemon.socket sockets.target
printf '#!/bin/sh\n' >"$root/etc/init.d/nginx"
for l in 2 3 4 5; do ln -sf ../init.d/nginx "$root/etc/rc$l.d/S01nginx"; done
for l in 0 1 6; do ln -sf ../init.d/nginx "$root/etc/rc$l.d/K01nginx"; done
start nginx; start mdnsd; start avahi-daemon
[ -z "$APT_FAILS" ] || exit 100
"""


def links(root):
    """Every symlink under the root's /etc, with its target."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root / "etc"):
        for name in dirnames + filenames:
            p = Path(dirpath) / name
            if p.is_symlink():
                out[str(p.relative_to(root))] = os.readlink(p)
    return out


def assert_enabled(root, units):
    """systemd's own reading of the root, where systemd is installed."""
    if shutil.which("systemctl") is None:
        return
    for unit, state in units.items():
        r = subprocess.run(["systemctl", f"--root={root}", "is-enabled", unit],
                           capture_output=True, text=True)
        assert r.stdout.strip() == state, unit


@pytest.fixture
def machine(tmp_path):
    """A root where avahi-daemon was installed and enabled before setup (a
    desktop's), bluetooth installed and disabled by its user, and the user's
    own policy-rc.d, which allows starts; a stand-in daemon of each name runs."""
    root = tmp_path / "root"
    log = tmp_path / "log"
    bin_dir = log / "bin"
    bin_dir.mkdir(parents=True)
    for d in (LIB, WANTS, "etc/systemd/system/sockets.target.wants", "etc/init.d",
              "usr/sbin", *[f"etc/rc{l}.d" for l in "0123456S"]):
        (root / d).mkdir(parents=True, exist_ok=True)
    for name, wanted in (("avahi-daemon.service", "multi-user.target"),
                         ("avahi-daemon.socket", "sockets.target"),
                         ("bluetooth.service", "bluetooth.target")):
        (root / LIB / name).write_text(
            f"[Service]\nExecStart=/usr/sbin/x\n[Install]\nWantedBy={wanted}\n")
    (root / WANTS / "avahi-daemon.service").symlink_to(f"/{LIB}/avahi-daemon.service")
    (root / "etc/systemd/system/sockets.target.wants/avahi-daemon.socket").symlink_to(
        f"/{LIB}/avahi-daemon.socket")
    (root / "etc/systemd/system/dbus-org.freedesktop.Avahi.service").symlink_to(
        f"/{LIB}/avahi-daemon.service")
    policy = root / "usr/sbin/policy-rc.d"
    policy.write_text("#!/bin/sh\n# the user's own\nexit 0\n")
    policy.chmod(0o755)

    for name in ("avahi-daemon", "mdnsd", "nginx"):
        (bin_dir / name).symlink_to(shutil.which("sleep"))
    fake = tmp_path / "fake"
    fake.mkdir()
    for name, text in (("apt-get", FAKE_APT),
                       ("dpkg-query", "#!/bin/sh\nexit 1\n"),  # nothing installed
                       ("npm", "#!/bin/sh\nexit 0\n"),
                       ("sudo", '#!/bin/sh\nexec "$@"\n')):
        (fake / name).write_text(text)
        (fake / name).chmod(0o755)

    # Stand-ins for daemons that ran before setup, in this namespace.
    daemons = [subprocess.Popen([bin_dir / n, "300"]) for n in ("avahi-daemon", "mdnsd", "nginx")]
    env = dict(os.environ, CORVALITE_SETUP_ROOT=str(root), LOG_DIR=str(log),
               PATH=f"{fake}:{os.environ['PATH']}")
    yield root, log, env, daemons
    pids = [d.pid for d in daemons]
    if (log / "started").exists():
        pids += [int(p) for p in (log / "started").read_text().split()]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for d in daemons:
        d.wait()


def run_setup(env, *args):
    subprocess.run([REPO / "scripts/setup", *args], env=env, check=True, timeout=60)


def test_setup_leaves_services_as_it_found_them(machine):
    root, log, env, daemons = machine
    policy = (root / "usr/sbin/policy-rc.d").read_bytes()
    before = links(root)

    run_setup(env)

    # No process that ran before was stopped.
    assert [d.poll() for d in daemons] == [None, None, None]
    # Every start the packages asked for was refused while they installed,
    # and the user's policy-rc.d is back, byte for byte.
    assert (log / "policy").read_text().split("\n")[:-1] == [
        "nginx 101", "mdnsd 101", "avahi-daemon 101"]
    assert not (log / "started").exists()
    assert (root / "usr/sbin/policy-rc.d").read_bytes() == policy
    assert not list((root / "usr/sbin").glob("policy-rc.d?*"))
    # The new services are not enabled at boot, under systemd or SysV init.
    assert_enabled(root, {"nginx.service": "disabled", "mdnsd.service": "disabled"})
    after = links(root)
    assert not [p for p, t in after.items() if t.endswith(("/nginx.service", "/mdnsd.service"))]
    assert not list(root.glob("etc/rc[S2345].d/S*nginx"))
    assert sorted(p.name for p in root.glob("etc/rc[2345].d/K*nginx")) == ["K01nginx"] * 4
    # What was there before is exactly as it was: avahi-daemon enabled with
    # its socket and alias, bluetooth disabled.
    assert {p: t for p, t in after.items() if p in before} == before
    assert_enabled(root, {"avahi-daemon.service": "enabled", "avahi-daemon.socket": "enabled",
                          "bluetooth.service": "disabled"})


def test_setup_without_a_policy_of_the_machines_leaves_none(machine):
    root, log, env, _ = machine
    (root / "usr/sbin/policy-rc.d").unlink()
    run_setup(env)
    assert (log / "policy").read_text().split() == [
        "nginx", "101", "mdnsd", "101", "avahi-daemon", "101"]
    assert not list((root / "usr/sbin").iterdir())


def test_a_failed_install_leaves_no_service_enabled(machine):
    root, _, env, _ = machine
    policy = (root / "usr/sbin/policy-rc.d").read_bytes()
    with pytest.raises(subprocess.CalledProcessError):
        run_setup(dict(env, APT_FAILS="1"))
    assert not [p for p, t in links(root).items() if t.endswith(("/nginx.service", "/mdnsd.service"))]
    assert not list(root.glob("etc/rc[S2345].d/S*nginx"))
    assert (root / "usr/sbin/policy-rc.d").read_bytes() == policy


@pytest.mark.parametrize("args, wanted, unwanted", [
    # scripts/run: what building and running need, nothing of the tests'.
    (["--build"], {"g++", "cmake", "ninja-build", "libboost1.81-dev", "nlohmann-json3-dev", "esbuild"},
     {"avahi-daemon", "mdnsd", "nginx", "wine64", "chromium", "clang", "libgtest-dev", "wrk"}),
    # scripts/test: the rest too.
    ([], {"g++", "esbuild", "avahi-daemon", "mdnsd", "nginx", "wine64", "chromium", "libgtest-dev"},
     set()),
])
def test_setup_installs(machine, args, wanted, unwanted):
    _, log, env, _ = machine
    run_setup(env, *args)
    asked = set((log / "apt-args").read_text().split())
    assert wanted <= asked
    assert not unwanted & asked
