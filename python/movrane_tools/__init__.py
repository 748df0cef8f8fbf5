"""Command-line tools on top of the movrane_py module: the main job `movrane plan`."""
