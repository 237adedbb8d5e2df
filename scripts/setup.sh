#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Netvigil needs.
# Idempotent, and quiet when everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config git
    qt6-base-dev qt6-base-dev-tools libqt6svg6
    qt6-qpa-plugins qt6-wayland sound-theme-freedesktop
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libcanberra-dev
    clang libclang-rt-14-dev
    python3 python3-aiosmtpd postfix dovecot-core
    iproute2 nftables iputils-ping procps tcpdump dnsmasq-base fping
    swaks util-linux tzdata
    fonts-liberation2
    qt6-serialport-dev
    libqt6sql6-sqlite libsqlite3-dev qt6-httpserver-dev qt6-websockets-dev
    openssl libnet-ssleay-perl libio-socket-ssl-perl libauthen-sasl-perl
    prometheus prometheus-alertmanager prometheus-blackbox-exporter systemd dpkg-dev lintian
    chromium
    xvfb openbox trayer xdotool x11-apps imagemagick clang-format
    ccache
    rrdtool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The tests run Postfix of their own on loopback: the system's stays unconfigured and stopped.
echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
$sudo apt-get update -q >/dev/null
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
