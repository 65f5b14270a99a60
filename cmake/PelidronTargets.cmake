# SPDX-License-Identifier: GPL-3.0-or-later
# pelidron_library(NAME SOURCES file... [PUBLIC target...] [PRIVATE target...] [VERSION] [NO_MOC])
# One static library pelidron_NAME, known to the others as pelidron::NAME. Every header is
# included by its path from the project's root ("recording/recorder.h"), so the root is the one
# include folder. VERSION gives the sources PELIDRON_VERSION; NO_MOC turns Qt's moc off for a
# library without Q_OBJECT.
function(pelidron_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "VERSION;NO_MOC" "" "SOURCES;PUBLIC;PRIVATE")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "pelidron_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    add_library(pelidron_${name} STATIC ${arg_SOURCES})
    add_library(pelidron::${name} ALIAS pelidron_${name})
    target_include_directories(pelidron_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(pelidron_${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    if(arg_VERSION)
        target_compile_definitions(pelidron_${name} PRIVATE PELIDRON_VERSION="${PROJECT_VERSION}")
    endif()
    if(arg_NO_MOC)
        set_target_properties(pelidron_${name} PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# pelidron_test_labels(TARGET label...): several labels for every test gtest_discover_tests
# finds in TARGET. Its own PROPERTIES cannot carry a list (the labels arrive split into
# separate arguments, and only the first counts), so they are set once the discovered tests
# are known, by a script CTest reads after the discovery's.
function(pelidron_test_labels target)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${file} "if(${target}_TESTS)\n"
                       "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
                       "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
