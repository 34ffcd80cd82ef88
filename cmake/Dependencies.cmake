# Outside libraries the deliverables and their tests link. Found here once so
# that the deliverables only name the imported targets.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)

# Debian's JDK, whatever other JDK the environment points at.
if(NOT JAVA_HOME)
  file(GLOB _jdks /usr/lib/jvm/java-17-openjdk-*)
  if(_jdks)
    list(GET _jdks 0 JAVA_HOME)
  endif()
endif()

if(HN_HOST_ONLY_DEPS)
  # JNI headers and libjvm, for the JNI bridges and the embedded-JVM tests.
  find_package(JNI REQUIRED COMPONENTS JVM)
  add_library(hn_jni INTERFACE)
  target_include_directories(hn_jni INTERFACE ${JNI_INCLUDE_DIRS})
  add_library(hn_jvm INTERFACE)
  target_link_libraries(hn_jvm INTERFACE ${JAVA_JVM_LIBRARY})
  get_filename_component(_jvm_dir ${JAVA_JVM_LIBRARY} DIRECTORY)
  target_link_options(hn_jvm INTERFACE "-Wl,-rpath,${_jvm_dir}")

  # Mesa's EGL, for the renderer tests' surfaces.
  pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
else()
  # The JNI headers are the same for every Linux target; there is no JVM to
  # link on the cross target.
  find_path(HN_JNI_INCLUDE jni.h PATHS ${JAVA_HOME}/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(hn_jni INTERFACE)
  target_include_directories(hn_jni INTERFACE ${HN_JNI_INCLUDE} ${HN_JNI_INCLUDE}/linux)
endif()

# OpenGL ES 1.x and 2.0, which the renderers call (also on the target).
pkg_check_modules(GLESV1 REQUIRED IMPORTED_TARGET glesv1_cm)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)

if(HN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(HN_BENCH)
  find_package(benchmark REQUIRED)
endif()
