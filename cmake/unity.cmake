# Batched ("unity") compilation: a target's sources are compiled a few files at
# a time, each batch one generated source that includes them. The headers and
# templates every file shares are then parsed and instantiated once per batch
# instead of once per file, which cuts a tree's compile to about a third.
#
# The generated files name their sources relative to themselves, so that the
# same tree in another clone produces the same text and hits the compiler
# cache (CMake's own unity build writes absolute paths). A batch holds files of
# one folder only: adding or changing a file recompiles its folder's batch.
#
#   casescreen_batch_sources(TARGET SOURCES...)  adds SOURCES to TARGET in batches
#   CASESCREEN_BATCH_SIZE  files per batch (0 compiles each file alone)
set(CASESCREEN_BATCH_SIZE 12 CACHE STRING "Source files compiled together in one batch (0: each alone)")

function(casescreen_batch_sources target)
  if(CASESCREEN_BATCH_SIZE LESS_EQUAL 1)
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
  set(folders)
  foreach(source ${ARGN})
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND files_${key} ${source})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(batches)
  set(number 0)
  foreach(key ${folders})
    list(LENGTH files_${key} count)
    # Even batches: 13 files at 12 a batch make two of 7 and 6, not 12 and 1.
    math(EXPR parts "(${count} + ${CASESCREEN_BATCH_SIZE} - 1) / ${CASESCREEN_BATCH_SIZE}")
    math(EXPR per_part "(${count} + ${parts} - 1) / ${parts}")
    set(content "")
    set(in_batch 0)
    foreach(source ${files_${key}})
      file(RELATIVE_PATH relative ${out_dir} ${source})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL per_part)
        _casescreen_write_batch(${out_dir} ${number} "${content}")
        list(APPEND batches ${out_dir}/batch_${number}.cpp)
        math(EXPR number "${number} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      _casescreen_write_batch(${out_dir} ${number} "${content}")
      list(APPEND batches ${out_dir}/batch_${number}.cpp)
      math(EXPR number "${number} + 1")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
  # An edit to an included file rebuilds its batch (the compiler's dependency
  # list has it); listing the originals keeps them visible to IDEs only.
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# Rewrites a batch only when its text changes, so a reconfigure rebuilds nothing.
function(_casescreen_write_batch dir number content)
  set(path ${dir}/batch_${number}.cpp)
  set(text "// Generated: compiles these files as one.\n${content}")
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
