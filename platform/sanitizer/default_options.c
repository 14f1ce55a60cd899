// The address sanitizer's defaults for every program of the sanitizer tree
// (CMAKE_BUILD_TYPE=Sanitize, see the top CMakeLists.txt); ASAN_OPTIONS still sets each of them.
//
// intercept_tls_get_addr=0: the leak checker of the sanitizer runtime that Clang 14 ships finds
// the extent of a thread-local block of a module loaded at run time (a Qt plug-in, GStreamer, the
// client library) by guessing from the block's address. A block that malloc happens to place 16
// bytes into a page is taken for an old C library's block behind a header, whose bytes are read
// as the block's address and size; at exit the checker then reads an address that is none and
// stops the program ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error")
// after every test has passed. Those blocks are still searched for pointers without the
// interception: they are allocations of the dynamic linker, which the checker counts among its
// roots.
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
