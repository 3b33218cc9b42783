# With FFTW, the framework plans its real transforms in place, and FFTW's in-place real solvers
# allocate a buffer on every execution: on the audio thread, in the cabinet's convolution. The
# framework's DSP module is compiled from a copy of its unity source, made in the build tree,
# that includes a copy of juce_FFT.cpp whose FFTW transforms write out of place into a buffer
# made with the instance (fftw-real-transforms-out-of-place.patch), instead of the originals.
get_target_property(dsp_sources juce_dsp INTERFACE_SOURCES)
set(dsp_source ${dsp_sources})
list(FILTER dsp_source INCLUDE REGEX "/juce_dsp\\.cpp$")

if(NOT dsp_source)
    message(FATAL_ERROR "The framework's DSP module source was not found among: ${dsp_sources}")
endif()

get_filename_component(dsp_folder ${dsp_source} DIRECTORY)
set(patched_folder ${CMAKE_BINARY_DIR}/patched-framework)

function(quellar_patch_framework_file source patch output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${patched_folder}
        COMMAND ${CMAKE_COMMAND} -D SOURCE=${source} -D PATCH=${patch}
                                 -D OUTPUT=${output} -P ${CMAKE_CURRENT_LIST_DIR}/patch-file.cmake
        DEPENDS ${source} ${patch} ${CMAKE_CURRENT_LIST_DIR}/patch-file.cmake
        COMMENT "Mending the framework's ${source}")
endfunction()

set(patched_fft ${patched_folder}/juce_FFT.cpp)
set(patched_dsp ${patched_folder}/juce_dsp.cpp)
quellar_patch_framework_file(${dsp_folder}/frequency/juce_FFT.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/fftw-real-transforms-out-of-place.patch ${patched_fft})
quellar_patch_framework_file(${dsp_folder}/juce_dsp.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/dsp-module-patched-fft.patch ${patched_dsp})

# The module's unity source includes the FFT copy beside it; its other includes are relative to
# the original's folder, which is searched for them. The unity source is rebuilt when either
# copy changes.
set_source_files_properties(${patched_dsp} PROPERTIES OBJECT_DEPENDS ${patched_fft})
list(REMOVE_ITEM dsp_sources ${dsp_source})
list(APPEND dsp_sources ${patched_dsp})
set_property(TARGET juce_dsp PROPERTY INTERFACE_SOURCES ${dsp_sources})
target_include_directories(juce_dsp INTERFACE ${dsp_folder})
