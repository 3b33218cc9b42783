# The framework's VST3 wrapper reads the size of the private trailer that it appends to the
# plug-in's state from the end of the host's block and trusts it: a damaged block makes it read
# outside the block. The plug-in's VST3 target compiles a copy of the wrapper, made in the build
# tree, with that one function mended (vst3-wrapper-state-trailer.patch), instead of the original.
get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(client_source ${client_sources})
list(FILTER client_source INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")

if(NOT client_source)
    message(FATAL_ERROR "The framework's VST3 client source was not found among: ${client_sources}")
endif()

get_filename_component(wrapper_folder ${client_source} DIRECTORY)
set(wrapper_folder ${wrapper_folder}/VST3)
set(wrapper_patch ${CMAKE_CURRENT_LIST_DIR}/vst3-wrapper-state-trailer.patch)
set(patched_wrapper ${CMAKE_BINARY_DIR}/patched-framework/juce_VST3_Wrapper.cpp)

add_custom_command(
    OUTPUT ${patched_wrapper}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/patched-framework
    COMMAND ${CMAKE_COMMAND} -D SOURCE=${wrapper_folder}/juce_VST3_Wrapper.cpp -D PATCH=${wrapper_patch}
                             -D OUTPUT=${patched_wrapper} -P ${CMAKE_CURRENT_LIST_DIR}/patch-file.cmake
    DEPENDS ${wrapper_folder}/juce_VST3_Wrapper.cpp ${wrapper_patch} ${CMAKE_CURRENT_LIST_DIR}/patch-file.cmake
    COMMENT "Mending the framework's VST3 wrapper")

# The client's source only includes the wrapper; the copy takes its place. Its own includes are
# relative to the original's folder, which is searched for them.
list(REMOVE_ITEM client_sources ${client_source})
list(APPEND client_sources ${patched_wrapper})
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${client_sources})
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE ${wrapper_folder})
