# Writes OUTPUT: the file SOURCE with the unified diff PATCH applied, or fails.
# Usage: cmake -D SOURCE=... -D PATCH=... -D OUTPUT=... -P patch-file.cmake
find_program(PATCH_PROGRAM patch REQUIRED)

# The framework's sources end their lines with CR LF; the patch is kept with plain LF.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
file(WRITE "${OUTPUT}.unpatched" "${text}")

execute_process(COMMAND "${PATCH_PROGRAM}" --quiet --forward --reject-file=- -o "${OUTPUT}" "${OUTPUT}.unpatched" "${PATCH}"
                RESULT_VARIABLE result)
file(REMOVE "${OUTPUT}.unpatched")

if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PATCH} does not apply to ${SOURCE}")
endif()
