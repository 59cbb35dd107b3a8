# Service state around a package install, sourced by scripts/install_packages.
# ROOT is the tree whose services these are (/ on a machine).

# Prints the systemd units and SysV init scripts present under ROOT, one a
# line as "unit NAME" or "init NAME", sorted.
installedServices() {
  local root=$1 dir
  {
    for dir in "$root/lib/systemd/system" "$root/usr/lib/systemd/system"; do
      if [ -d "$dir" ]; then
        find "$dir" -maxdepth 1 ! -type d \( -name '*.service' -o -name '*.socket' \
          -o -name '*.timer' -o -name '*.path' \) -printf 'unit %f\n'
      fi
    done
    if [ -d "$root/etc/init.d" ]; then
      find "$root/etc/init.d" -maxdepth 1 -type f -printf 'init %f\n'
    fi
  } | LC_ALL=C sort -u
}

# disableNewServices ROOT BEFORE: every unit or init script that is present
# now but not in BEFORE (a listing by installedServices) is disabled at boot,
# whether or not systemd runs: for a unit, the symlinks under
# /etc/systemd/system that point at it (the .wants links and aliases that
# its package's deb-systemd-helper made) are removed, as `systemctl disable`
# does, and since the package's own record of those links stays, an upgrade
# keeps it disabled; for an init script, its start links in the boot
# runlevels become stop links, as `update-rc.d NAME disable` does. Nothing
# is stopped: with policy-rc.d refusing, nothing was started.
disableNewServices() {
  local root=$1 before=$2 kind name link
  LC_ALL=C comm -13 "$before" <(installedServices "$root") | while read -r kind name; do
    case $kind in
      unit)
        if [ -d "$root/etc/systemd/system" ]; then
          find "$root/etc/systemd/system" -type l -lname "*/$name" -print -delete |
            sed "s|^|disabled at boot: |"
        fi
        ;;
      init)
        for link in "$root"/etc/rc[S2345].d/S[0-9][0-9]"$name"; do
          [ -L "$link" ] || continue
          mv "$link" "${link%/*}/K${link##*/S}"
          echo "disabled at boot: $link"
        done
        ;;
    esac
  done
}
