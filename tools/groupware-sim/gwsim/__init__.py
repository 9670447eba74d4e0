"""A simulator of the groupware server's XML-RPC interface, for tests, benchmarks and demos."""

# Shown by "groupware-sim --version"; raised when the simulated interface or the state file
# changes in a way a test or a saved data folder would notice.
__version__ = "1.0.0"
