// Linked into every executable of a ThreadSanitizer build, including the Vesk that
// the end-to-end tests start as another user (whose environment they do not pass).
// GLib, GIO, libsecret and the fake server's HTTP library are not built with
// ThreadSanitizer: their own locking (futexes, the GDBus worker thread, the slice
// allocator, the server's thread pool) is invisible to it.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libsecret-1.so.0\n"
         "race:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libcpp-httplib.so\n";
}
