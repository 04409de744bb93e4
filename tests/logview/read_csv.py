#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module, as an analysis tool would, and prints its rows as
JSON (a list of lists of strings) for the test to compare."""
import csv
import json
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
json.dump(rows, sys.stdout)
