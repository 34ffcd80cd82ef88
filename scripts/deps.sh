# Sourced by the build scripts: installs the Debian packages the build needs,
# only when one is missing.

hn_host_packages=(
  build-essential cmake ninja-build pkg-config ccache
  zlib1g-dev libjpeg-dev libfreetype-dev libssl-dev
  openjdk-17-jdk-headless
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  rtklib librtklib-dev gpsd-clients proj-bin socat
  clang libclang-rt-14-dev
  qpdf ffmpeg x264 python3-pikepdf python3-pypdf
  jbig2dec poppler-utils
  libopenjp2-tools img2pdf
  libjpeg-turbo-progs imagemagick
  liblcms2-utils liblcms2-dev libgs-common
  ghostscript
  python3-numpy python3-cairo libcairo2-dev python3-erfa python3-skyfield liberfa-dev python3-pil
  python3 unicode-data
  poppler-data python3-fonttools python3-reportlab fonts-urw-base35 fonts-liberation2 fonts-dejavu-core
  t1utils lcdf-typetools
  fonts-freefont-ttf fonts-droid-fallback
  mupdf-tools
  libreoffice-writer-nogui
  libswscale-dev libavutil-dev
  libpixman-1-dev
  libsimde-dev
  libgsl-dev
  proj-data python3-scipy python3-astropy
)

# The cross build for the 32-bit ARM target and its emulator.
hn_arm_packages=(
  g++-arm-linux-gnueabihf qemu-user qemu-user-binfmt
  libc6-dev:armhf libstdc++6:armhf zlib1g-dev:armhf libjpeg62-turbo-dev:armhf libfreetype-dev:armhf
  libssl-dev:armhf libgtest-dev:armhf libgmock-dev:armhf
  libgles-dev:armhf
)

hn_missing_packages() {
  local p missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

# hn_ensure_packages PKG...: installs whatever of PKG... is missing.
hn_ensure_packages() {
  local missing
  missing=$(hn_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "error: missing Debian packages: $missing" >&2
      echo "Install them as root: apt-get install $missing" >&2
      return 1
    fi
  fi
  echo "Installing missing packages: $missing"
  local log
  log=$(mktemp)
  if ! { $sudo apt-get update -qq && \
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "error: could not install: $missing" >&2
    return 1
  fi
  rm -f "$log"
}

hn_jobs() {
  echo "${JOBS:-$(nproc)}"
}

# hn_configure DIR ARGS...: configures DIR once; later runs let the build
# tool re-run CMake when a CMakeLists.txt changes.
hn_configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$HN_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
      cat "$dir.configure.log" >&2
      return 1
    }
  fi
}

# hn_configure_fuzz: configures build-fuzz/, the clang build of the libFuzzer
# targets (target fuzz_targets builds them all).
hn_configure_fuzz() {
  mkdir -p build-fuzz
  hn_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DHN_FUZZ=ON -DHN_TESTS=OFF -DHN_BENCH=OFF
}

# hn_build DIR [TARGET...]: builds quietly; prints the log only on failure.
hn_build() {
  local dir=$1
  shift
  local args=()
  for t in "$@"; do args+=(--target "$t"); done
  local log="$dir.build.log"
  if ! cmake --build "$dir" -j "$(hn_jobs)" "${args[@]}" >"$log" 2>&1; then
    grep -E 'error|Error|FAILED' -A5 "$log" | head -200 >&2
    echo "error: build in $dir failed; full log: $log" >&2
    return 1
  fi
}

# hn_ensure_arm_toolchain: adds the armhf architecture to dpkg when needed,
# installs the cross packages, and lets the kernel run ARM programs through
# qemu-arm (tests start the ARM programs they check, like on the target).
hn_ensure_arm_toolchain() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo dpkg --add-architecture armhf || return 1
  fi
  hn_ensure_packages "${hn_arm_packages[@]}" || return 1
  local binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/qemu-arm" ]; then
    [ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    if [ -e "$binfmt/register" ] && [ -f /usr/lib/binfmt.d/qemu-arm.conf ]; then
      $sudo sh -c "cat /usr/lib/binfmt.d/qemu-arm.conf > $binfmt/register" 2>/dev/null || true
    fi
  fi
  if [ ! -e "$binfmt/qemu-arm" ]; then
    echo "error: cannot register qemu-arm with binfmt_misc (needs root)" >&2
    return 1
  fi
}
