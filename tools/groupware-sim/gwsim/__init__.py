"""A simulator of the groupware server's XML-RPC interface, for tests, benchmarks and demos."""
