#!/bin/sh
# Gets Wine ready for the Win32 tests: the Wine prefix, which the first start
# of Wine creates (slowly, once), and a Wine server that stays up between the
# many short runs and ends a minute after the last.
#
# Usage: prepare_wine.sh <wine> <wineserver>
set -e
wine=$1
wineserver=$2
export WINEDEBUG=-all
if [ ! -d "${WINEPREFIX:-$HOME/.wine}" ]; then
  # Without the Mono and Gecko installers, which the tests do not need.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1
fi
# Exit status 2: a server is running already, which serves as well.
"$wineserver" -p60 >/dev/null 2>&1 || [ $? -eq 2 ]
