// The cases of the console core's test, one a line: the test program runs the one its
// argument names, and CMake reads this list to add a test for each, on Linux and under Wine.
// A case is added as one more line here and its function in console_core_test.cpp.
CONSOLE_CORE_CASE(held_raw_given_back)
CONSOLE_CORE_CASE(exit_gives_back)
CONSOLE_CORE_CASE(entry_without_hold)
CONSOLE_CORE_CASE(hold_during_entry)
CONSOLE_CORE_CASE(typed_ahead)
CONSOLE_CORE_CASE(cr_lf_across_entries)
CONSOLE_CORE_CASE(end_of_entry_forgets)
CONSOLE_CORE_CASE(timeout_in_sequence)
CONSOLE_CORE_CASE(terminal_lost)
CONSOLE_CORE_CASE(pipe)
CONSOLE_CORE_CASE(echo_one_write)
CONSOLE_CORE_CASE(key_events)
CONSOLE_CORE_CASE(interrupt_gives_back)
