# Settings of the build on Linux and other POSIX systems: every test area's sources, POSIX ones included, and
# the whole test tree.
set(ZANTHOR_POSIX_TESTS ON)
set(ZANTHOR_TEST_TREE tests)
