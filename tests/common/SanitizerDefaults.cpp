// Sanitizer settings of every test program, compiled into it so they hold however it is started.
// The Firebird client and engine keep some allocations for the life of the process; they are not
// leaks of ours.

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// The leak checker misreads the size of the thread-local blocks that the Firebird engine and its
// plugins allocate, and may crash at exit scanning them; thread-local storage is left out of the
// roots instead, which can only report more. What it then reports of the C library's and GLib's
// own thread-local data, and of the printing client's per-thread state, is suppressed below.
__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "use_tls=0";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfbclient\n"
           "leak:libEngine12\n"
           "leak:libfbintl\n"
           "leak:libicuuc\n"
           "leak:libicui18n\n"
           "leak:libfontconfig\n"
           "leak:_dl_map_object_deps\n"
           "leak:libglib-2.0\n"
           "leak:_cupsGlobals\n"
           "leak:libdbus-1\n";
}
}
