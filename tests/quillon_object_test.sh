#!/usr/bin/env bash
# The viewer module delivered on its own: a relocatable object, compiled and not linked,
# holding the viewer's operations and destructor but neither main nor the constructor.
set -euo pipefail
object="$1"

fail() { echo "FAIL: $*"; exit 1; }

readelf -h "$object" | grep -q 'Type:.*REL (Relocatable file)' || fail "$object is not a relocatable object"
defined=$(nm -C --defined-only "$object")
for operation in setup update draw keyPressed keyReleased mouseMoved mouseDragged mousePressed mouseReleased windowResized; do
  grep -q " T testApp::${operation}(" <<<"$defined" || fail "testApp::${operation} is not defined in $object"
done
grep -q ' T testApp::~testApp()' <<<"$defined" || fail "the destructor is not defined in $object"
if grep -q ' T main$' <<<"$defined"; then fail "main is in $object"; fi
if grep -q ' T testApp::testApp()' <<<"$defined"; then fail "the constructor is in $object"; fi
nm -C --undefined-only "$object" | grep -q 'ofImage::loadImage' || fail "$object does not call into the runtime unlinked"
echo "1 passed, 0 failed"
