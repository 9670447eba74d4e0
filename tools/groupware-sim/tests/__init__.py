# The test modules import the helper as "simhelper" whether discovery runs from this folder
# or from the one above it.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
