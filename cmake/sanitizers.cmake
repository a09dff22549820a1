# TRELVO_SANITIZE=address,undefined or thread instruments every target of the build.
if(TRELVO_SANITIZE)
  set(_trelvo_san "-fsanitize=${TRELVO_SANITIZE}")
  add_compile_options(${_trelvo_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${_trelvo_san})
  if(TRELVO_SANITIZE MATCHES "thread")
    # Asio's std::atomic reference counting uses fences that ThreadSanitizer cannot model.
    add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
  endif()
endif()
