#!/bin/bash
# The EXAMPLES of the man page, run as a user would copy them: the headless
# ones end with status 0 and leave their snapshots; the interactive one,
# with no display and no terminal, says what it needs and ends with 69.
# Usage: man_examples.sh PROGRAM SOURCE_DIR
set -u
command -v python3 >/dev/null || { echo "man_examples: python3 is missing"; exit 77; }
PYTHONDONTWRITEBYTECODE=1 exec python3 "$(dirname "$0")/man_examples.py" "$1" "$2"
