// Sanitizer settings of the renderer tests. The JVM handles SIGSEGV itself
// (null checks, safepoints), so the sanitizer leaves that signal to it; the
// JVM's and Mesa's own allocations, which live until the process ends, are
// not reported as leaks. Options from the environment still apply on top.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:allow_user_segv_handler=1:detect_stack_use_after_return=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n"
         "leak:libjli.so\n"
         "leak:libjava.so\n"
         "leak:libzip.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libglapi.so\n"
         "leak:libLLVM\n"
         "leak:libGLdispatch.so\n"
         "leak:libEGL.so\n"
         "leak:libGLESv2.so\n"
         "leak:libGLESv1_CM.so\n";
}
