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
//
// fast_unwind_on_malloc=0, for the programs compiled with DV_SANITIZER_WHOLE_STACKS (the property
// DV_SANITIZER_WHOLE_STACKS of a program, see the top CMakeLists.txt): the stack of every
// allocation is unwound from the unwind tables instead of by following frame pointers. The fast
// unwinder stops at the first frame of a system library built without frame pointers (the sound
// libraries: GStreamer's plug-ins, ALSA, OpenAL), so that a block such a library keeps to the end
// has a stack that names no library and no suppression by library name can match it. It makes
// every allocation some six times slower, so only the programs that need it take it.
#ifdef DV_SANITIZER_WHOLE_STACKS
#define DV_SANITIZER_UNWIND ":fast_unwind_on_malloc=0"
#else
#define DV_SANITIZER_UNWIND ""
#endif
const char* __asan_default_options(void);
const char* __asan_default_options(void) {
  return "intercept_tls_get_addr=0" DV_SANITIZER_UNWIND;
}
