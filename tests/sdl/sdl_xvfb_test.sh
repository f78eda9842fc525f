#!/usr/bin/env bash
# Runs sdl_xvfb_check.py inside a private X server; skipped (77) where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
# Debian's interpreter, which has python3-pil (another python3 may come first on PATH).
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
for tool in xvfb-run xdotool import "$PYTHON"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
"$PYTHON" -c "import PIL" 2>/dev/null || { echo "skipped: python3-pil not installed"; exit 77; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$PYTHON" "$(dirname "$0")/sdl_xvfb_check.py" "$@"
