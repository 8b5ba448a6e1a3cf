#!/bin/sh
# Makes FOLDER hold links to everything of LIBDIR except the IP-stack
# library, so that a program loading that library by name finds its double.
# Usage: libs_without_ipstack.sh FOLDER LIBDIR
set -e
rm -rf "$1"
mkdir -p "$1"
for f in "$2"/*; do
  case "${f##*/}" in
    libkelvrnipstack.*) ;;
    *) ln -s "$f" "$1/" ;;
  esac
done
