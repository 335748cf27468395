#!/usr/bin/env python3
"""Replays the answer script through the modelled dialog and checks the
recorded transcript against it; the graphic-data numbers are recomputed with
mpmath (see ../sim_lib/session.py)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim_lib"))
import session  # noqa: E402

session.verify_case(sys.argv[1])
print("ok")
