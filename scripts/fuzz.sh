#!/usr/bin/env bash
# Fuzzes the readers of untrusted files (movie boxes, JPEG Exif, HEIF Exif, Motion
# Photos, INI), the GIF encoder (decoded frames) and the pictures module (probe,
# pictures a second and GIF frames of a video) with clang's libFuzzer under the
# address and undefined-behaviour sanitizers.
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 60, every target)
# Builds into build-fuzz/ (set FUZZ_BUILD_DIR to change it); crashing inputs
# are written to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(movie jpeg ini gif heif motionphoto media)
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends clang
fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_LIBFUZZER=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" -j2 --target "${targets[@]/#/fuzz_}"
mkdir -p "$build_dir/crashes"
for target in "${targets[@]}"; do
  seeds=()
  case $target in
    movie) seeds=(tests/data/fuzz/seed.mov) ;;
    jpeg) seeds=(tests/data/fuzz/seed.jpg tests/data/fuzz/seed-fill.jpg) ;;
    ini) seeds=(tests/data/fuzz/seed.ini) ;;
    gif) seeds=(tests/data/fuzz/seed.ppm) ;;
    heif) seeds=(tests/data/fuzz/seed.heic tests/data/fuzz/seed-extents.heic tests/data/fuzz/seed-grid.heic tests/data/fuzz/seed-grid-colours.heic) ;;
    motionphoto) seeds=(tests/data/fuzz/seed.motion.jpg tests/data/fuzz/seed-fill.jpg tests/data/fuzz/seed-samsung.motion.jpg
                        tests/data/fuzz/seed.motion.heic) ;;
    media) seeds=(tests/data/fuzz/seed-turned.mp4 tests/data/fuzz/seed-hevc10.mkv tests/data/fuzz/seed.ts) ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
  esac
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  cp -n "${seeds[@]}" "$corpus/"
  echo "== $target: $seconds s"
  "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/crashes/$target-" "$corpus"
done
