# A framework source is compiled from a copy made in the build tree, with a small mend applied
# by a patch kept here; the framework itself is used as installed. The build fails
# if a patch no longer applies.
#
# - The VST3 wrapper reads the size of the private trailer it appends to the plug-in's state from
#   the end of the host's block and trusts it: a damaged block makes it read outside the block
#   (vst3-wrapper-state-trailer.patch mends setStateInformation).
set(quellar_patched_folder ${CMAKE_BINARY_DIR}/patched-framework)

# Writes output: source with patch applied, at build time.
function(quellar_patch_framework_file source patch output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${quellar_patched_folder}
        COMMAND ${CMAKE_COMMAND} -D SOURCE=${source} -D PATCH=${patch}
                                 -D OUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patch-file.cmake
        DEPENDS ${source} ${patch} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patch-file.cmake
        COMMENT "Mending the framework's ${source}")
endfunction()

# Finds the source of a framework target whose name ends in fileName; sets folderVar to its folder.
function(quellar_find_module_source target fileName sourceVar folderVar)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    set(found ${sources})
    list(FILTER found INCLUDE REGEX "/${fileName}$")

    if(NOT found)
        message(FATAL_ERROR "${fileName} was not found among the sources of ${target}: ${sources}")
    endif()

    get_filename_component(folder ${found} DIRECTORY)
    set(${sourceVar} ${found} PARENT_SCOPE)
    set(${folderVar} ${folder} PARENT_SCOPE)
endfunction()

# Compiles replacement instead of original in every target that uses the framework target. The
# copy's own includes are relative to includeFolder, which is searched for them.
function(quellar_replace_module_source target original replacement includeFolder)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(REMOVE_ITEM sources ${original})
    list(APPEND sources ${replacement})
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
    target_include_directories(${target} INTERFACE ${includeFolder})
endfunction()

# The VST3 client's source only includes the wrapper; the copy takes its place.
quellar_find_module_source(juce_audio_plugin_client_VST3 juce_audio_plugin_client_VST3\\.cpp
                           client_source client_folder)
set(patched_wrapper ${quellar_patched_folder}/juce_VST3_Wrapper.cpp)
quellar_patch_framework_file(${client_folder}/VST3/juce_VST3_Wrapper.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/vst3-wrapper-state-trailer.patch ${patched_wrapper})
quellar_replace_module_source(juce_audio_plugin_client_VST3 ${client_source} ${patched_wrapper}
                              ${client_folder}/VST3)
