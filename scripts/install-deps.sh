#!/usr/bin/env bash
# Installs every system package the build, the app and the tests need (Debian 12).
# Idempotent: skips apt entirely when everything is already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git ca-certificates curl
  nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev sqlite3
  nlohmann-json3-dev libboost1.81-dev libspdlog-dev libfmt-dev libre2-dev
  libssh-dev libssl-dev libsodium-dev libbrotli-dev libcurl4-openssl-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev clang-format-19
  xvfb xauth x11-xkb-utils webkit2gtk-driver openssh-server dbus dbus-x11 gnome-keyring xdotool
  # login shells other than bash that the remote commands' quoting is tested against
  fish zsh
  # the page marks bug-report types and streaks with emoji; without a font they draw as boxes
  fonts-noto-color-emoji
  # a real desktop notification service for the process-finished notification's end-to-end test
  notification-daemon
  # a window manager (and xprop, xwininfo) for the end-to-end tests that press the window's own close button and Alt+F4
  openbox x11-utils
  # Debian's own terminals, the peers of bench/terminal
  xterm alacritty kitty
  # Debian's own checks of what the package ships, and the icon's PNGs drawn from its SVG
  desktop-file-utils appstream lintian librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node/npm may come from elsewhere on a developer machine; only ask apt when absent
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
