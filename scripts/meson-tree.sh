# Sourced by the scripts that configure a build tree of their own.

# meson_tree DIR ARG...: sets the tree DIR up with meson setup's ARGs (-Dname=value options) when it
# has none yet; else sets those of the options that the tree holds with another value, so that a
# tree set up before a script asked for an option, or for another value, follows the script.
meson_tree() {
  local dir=$1 source changed
  shift
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [ ! -f "$dir/build.ninja" ]; then
    meson setup "$dir" "$source" "$@" >/dev/null
    return
  fi
  changed=$(meson introspect --buildoptions "$dir" | /usr/bin/python3 -c '
import json, sys
held = {o["name"]: o["value"] for o in json.load(sys.stdin)}
for arg in sys.argv[1:]:
    name, _, value = arg.removeprefix("-D").partition("=")
    now = held.get(name)
    now = str(now).lower() if isinstance(now, bool) else ",".join(now) if isinstance(now, list) else str(now)
    if now != value:
        print(arg)
' "$@")
  if [ -n "$changed" ]; then
    # shellcheck disable=SC2086  # one option a line, none with a space
    meson configure "$dir" $changed >/dev/null
  fi
}
