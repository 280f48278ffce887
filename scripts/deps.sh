# Shared by scripts/test and scripts/vesk: the Debian packages the build needs, and
# their installation when one is missing.
VESK_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libcurl4-openssl-dev nlohmann-json3-dev liburiparser-dev
libplist-dev libssl-dev libsecret-1-dev uuid-dev libglib2.0-dev zlib1g-dev libgtk-3-dev libwebkit2gtk-4.1-dev
libayatana-appindicator3-dev libcairo2-dev libpango1.0-dev fonts-inter"
VESK_TEST_PACKAGES="clang-format-14 libgtest-dev libgmock-dev libcpp-httplib-dev gnome-keyring dbus dbus-x11 clang-14
libfuzzer-14-dev libclang-rt-14-dev curl libsecret-tools fonts-inter libcairo2-dev libpango1.0-dev xvfb xauth
xdotool systemd libglib2.0-bin xdg-utils desktop-file-utils"

vesk_need_packages() {
  local missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2 && apt-get install -y -qq "${missing[@]}" >&2
}
