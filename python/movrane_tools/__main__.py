import sys

from movrane_tools.cli import main

sys.exit(main())
