# Sourced by the benchmarks that compare with gifski: installs what they
# need from Debian (the wallpapers that serve as photographs, GNU time, bc,
# npm) and gifski 1.7.1 from npm, for the comparison only; sets $gifski.
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
need=()
[ -f /usr/share/wallpapers/Path/contents/images/2560x1600.jpg ] || need+=(plasma-workspace-wallpapers)
[ -x /usr/bin/time ] || need+=(time)
command -v npm >/dev/null || need+=(npm)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
tools="${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-bench"
gifski="$tools/node_modules/gifski/bin/debian/gifski"
if [ ! -x "$gifski" ]; then
  mkdir -p "$tools"
  npm install --silent --prefix "$tools" gifski@1.7.1 >/dev/null
fi
