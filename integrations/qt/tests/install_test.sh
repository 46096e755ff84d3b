#!/bin/sh
# cmake --install into a temporary prefix: the tests again, on the plugin as
# installed in the prefix's Qt plug-in directory with libyafa beside it.
# install_test.sh BUILD-DIR PLUGINS-DIR TESTS
set -eu
build=$1 plugins=$2 tests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/$plugins/imageformats/libqyafa.so" ] || { echo "no plugin in $work/prefix/$plugins" >&2; exit 1; }
QT_PLUGIN_PATH="$work/prefix/$plugins" QT_QPA_PLATFORM=offscreen "$tests" --gtest_brief=1
