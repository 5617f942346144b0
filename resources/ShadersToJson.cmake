# cmake -DDIR=<folder of .glsl files> -DOUT=<file> -P ShadersToJson.cmake
# Writes the "shaders" document from the GLSL sources: the shared vertex stage and each fragment
# program as one string, the fragment programs prefixed with their switches and the shared helpers.
# The delta programs are delta.glsl with DELTA_RULE 0 to 5; the raster programs raster.glsl with
# ROTATED (programs 1 and 3) and MIRRORED (programs 2 and 3).

function(read_glsl out name)
    file(READ "${DIR}/${name}.glsl" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(json_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\t" "    " text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

read_glsl(common common)

function(fragment out name defines)
    read_glsl(body ${name})
    set(text "")
    foreach(define IN LISTS defines)
        string(APPEND text "#define ${define}\n")
    endforeach()
    string(APPEND text "${common}\n${body}")
    json_string(quoted "${text}")
    set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

read_glsl(vertex vertex)
json_string(vertex_json "${vertex}")

# The sources hold semicolons, so they are joined as plain strings, never as CMake lists.
set(deltas_json "")
foreach(rule RANGE 0 5)
    fragment(item delta "DELTA_RULE ${rule}")
    if(rule GREATER 0)
        string(APPEND deltas_json ",\n    ")
    endif()
    string(APPEND deltas_json "${item}")
endforeach()

set(rasters_json "")
foreach(program RANGE 0 3)
    math(EXPR rotated "${program} % 2")
    math(EXPR mirrored "${program} / 2")
    fragment(item raster "ROTATED ${rotated};MIRRORED ${mirrored}")
    if(program GREATER 0)
        string(APPEND rasters_json ",\n    ")
    endif()
    string(APPEND rasters_json "${item}")
endforeach()

fragment(nodelta_json nodelta "")
fragment(null_json null "")
fragment(threshold_json threshold "")
fragment(overlay_json overlay "")
fragment(panel_json panel "")

set(document "{\n\"shaders\": {\n\"vertexShader\": ${vertex_json},\n")
string(APPEND document "\"deltaShaders\": [\n    ${deltas_json}\n],\n")
string(APPEND document "\"nodeltaShader\": ${nodelta_json},\n")
string(APPEND document "\"nullShader\": ${null_json},\n")
string(APPEND document "\"thresholdShader\": ${threshold_json},\n")
string(APPEND document "\"overlayShader\": ${overlay_json},\n")
string(APPEND document "\"panelShader\": ${panel_json},\n")
string(APPEND document "\"rasterShaders\": [\n    ${rasters_json}\n]\n}\n}\n")
string(REPLACE "\n" "\r\n" document "${document}")
file(WRITE "${OUT}.tmp" "${document}")
file(RENAME "${OUT}.tmp" "${OUT}")
