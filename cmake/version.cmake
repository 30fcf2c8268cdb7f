# The version of this build: the project's own version (project(VERSION),
# the one place it is written) for a release, and for a build between
# releases that version followed by the commits since its tag and the
# commit, as git describes them: 1.0.0+git3.gabc1234 (a valid Debian
# version, sorting after 1.0.0 and before 1.0.1). A tree without git (a
# tarball) or without the history of the tag (a shallow clone) still
# builds: without git the version is the project's, without the tag the
# commits are counted from the start of the history.
#
# Sets VAGUE_VERSION_FULL, and reconfigures when HEAD moves, so that the
# program and the package never show the version of an older commit.

set(VAGUE_VERSION_FULL "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE vague_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE vague_git_status ERROR_QUIET)
  # Only a repository of this tree counts, not one that holds an unpacked
  # tarball somewhere below it.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE vague_git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(vague_git_status EQUAL 0 AND vague_git_top)
    file(REAL_PATH "${vague_git_top}" vague_git_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" vague_source_real)
  endif()
  if(vague_git_status EQUAL 0 AND "${vague_git_top}" STREQUAL "${vague_source_real}")
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE vague_commit OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE vague_commit_status ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse -q --verify "refs/tags/v${PROJECT_VERSION}"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      RESULT_VARIABLE vague_tag_status OUTPUT_QUIET ERROR_QUIET)
    if(vague_tag_status EQUAL 0)
      set(vague_range "v${PROJECT_VERSION}..HEAD")
    else()
      set(vague_range "HEAD")
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count ${vague_range}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE vague_count OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE vague_count_status ERROR_QUIET)
    if(vague_commit_status EQUAL 0 AND vague_count_status EQUAL 0
       AND vague_count MATCHES "^[0-9]+$" AND vague_commit MATCHES "^[0-9a-f]+$")
      if(NOT (vague_tag_status EQUAL 0 AND vague_count EQUAL 0))
        set(VAGUE_VERSION_FULL "${PROJECT_VERSION}+git${vague_count}.g${vague_commit}")
      endif()
    endif()
    # A commit or a checkout moves HEAD or its log (in the worktree's own
    # git folder), a new tag changes the tags' folder or the packed refs
    # (in the folder the worktrees share).
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-common-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE vague_git_common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT vague_git_common)
      set(vague_git_common "${vague_git_dir}")
    endif()
    foreach(f "${vague_git_dir}/HEAD" "${vague_git_dir}/logs/HEAD"
        "${vague_git_common}/refs/tags" "${vague_git_common}/packed-refs")
      if(EXISTS "${f}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${f}")
      endif()
    endforeach()
  endif()
endif()

# Debian's rule for an upstream version without an epoch or a revision.
if(NOT VAGUE_VERSION_FULL MATCHES "^[0-9][A-Za-z0-9.+~]*$")
  message(FATAL_ERROR "vague: '${VAGUE_VERSION_FULL}' is not a valid package version")
endif()
