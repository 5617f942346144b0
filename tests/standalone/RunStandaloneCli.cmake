# cmake -DAPP=<standalone binary> -DWORK_DIR=<scratch folder> -DCASE=<case> -P RunStandaloneCli.cmake
# Runs the standalone application headless (no DISPLAY, HOME in a scratch folder) and checks one
# command-line case. Any failed check ends the script with an error, which fails the CTest case.

if(NOT EXISTS "${APP}")
    message(FATAL_ERROR "standalone binary not found: '${APP}'")
endif()

set(home "${WORK_DIR}/${CASE}/home")
set(cwd "${WORK_DIR}/${CASE}/cwd")
file(REMOVE_RECURSE "${WORK_DIR}/${CASE}")
file(MAKE_DIRECTORY "${home}" "${cwd}")

# run_app(<result var prefix> args...): sets <prefix>_RC, <prefix>_OUT and <prefix>_ERR.
function(run_app prefix)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "HOME=${home}" "${APP}" ${ARGN}
        WORKING_DIRECTORY "${cwd}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
        TIMEOUT 60)
    set(${prefix}_RC "${rc}" PARENT_SCOPE)
    set(${prefix}_OUT "${out}" PARENT_SCOPE)
    set(${prefix}_ERR "${err}" PARENT_SCOPE)
endfunction()

function(expect condition_text)
    if(${ARGN})
    else()
        message(FATAL_ERROR "${CASE}: expected ${condition_text}")
    endif()
endfunction()

# check_traits(<file> <float> <int> <bool>): the dump of a standalone processor.
function(check_traits file floats ints bools)
    expect("traits file ${file}" EXISTS "${file}")
    file(READ "${file}" json)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR tailStart "${hexLength} - 4")
    string(SUBSTRING "${hex}" ${tailStart} 4 tail)
    expect("the file to end with CR LF" tail STREQUAL "0d0a")

    string(JSON version GET "${json}" version)
    string(JSON name GET "${json}" pluginName)
    string(JSON shortName GET "${json}" pluginShortName)
    expect("version 1" version EQUAL 1)
    expect("plug-in name" name STREQUAL "ZEM Marivane")
    expect("short name" shortName STREQUAL "ZEMMarivane")

    set(total 0)
    set(supportedTotal 0)
    foreach(kind float int bool)
        string(JSON count GET "${json}" ${kind}EnumCount)
        string(JSON length LENGTH "${json}" ${kind}Params)
        string(JSON supported GET "${json}" ${kind}SupportedCount)
        expect("${kind} entries = enum count" length EQUAL count)
        # Count the entries that really say "supported": true.
        set(flagged 0)
        math(EXPR last "${length} - 1")
        foreach(i RANGE ${last})
            string(JSON flag GET "${json}" ${kind}Params ${i} supported)
            if(flag)
                math(EXPR flagged "${flagged} + 1")
            endif()
        endforeach()
        expect("${kind} supported count to match the entries" flagged EQUAL supported)
        math(EXPR total "${total} + ${length}")
        math(EXPR supportedTotal "${supportedTotal} + ${supported}")
        set(${kind}Supported ${supported})
    endforeach()
    expect("369 entries, got ${total}" total EQUAL 369)
    expect("float supported ${floats}, got ${floatSupported}" floatSupported EQUAL floats)
    expect("int supported ${ints}, got ${intSupported}" intSupported EQUAL ints)
    expect("bool supported ${bools}, got ${boolSupported}" boolSupported EQUAL bools)
    expect("124 host parameters in the standalone, got ${supportedTotal}" supportedTotal EQUAL 124)

    # Plug-in-only rows are listed but not supported in the standalone.
    string(JSON gainChangeWrite GET "${json}" floatParams 196 supported)
    expect("gainChangeWrite unsupported" NOT gainChangeWrite)
    string(JSON attackSkew GET "${json}" floatParams 18 parameterSkew)
    expect("attackMs skew about 0.3440102, got ${attackSkew}" attackSkew GREATER 0.34400 AND attackSkew LESS 0.34402)
    string(JSON category GET "${json}" floatParams 101 parameterCategoryName)
    expect("gainReduction meter category" category STREQUAL "compressorLimiterGainReductionMeter")
endfunction()

if(CASE STREQUAL "help")
    run_app(r --help --dump-param-traits --loadPreset=nowhere)
    expect("exit code 0, got ${r_RC}" r_RC EQUAL 0)
    string(FIND "${r_OUT}" "ZEM Marivane standalone CLI\n\nUsage:\n" at)
    expect("the usage to start with the product line" at EQUAL 0)
    string(FIND "${r_OUT}" "  --resetParams        Reset parameters after loading the remembered standalone state.\n" at)
    expect("the --resetParams line" NOT at EQUAL -1)
    string(REGEX MATCH "\n$" endsWithLineFeed "${r_OUT}")
    expect("the usage to end with a line feed" endsWithLineFeed)
    file(GLOB_RECURSE leftovers "${cwd}/*" "${home}/.config/*")
    list(LENGTH leftovers numLeftovers)
    expect("--help to write no file, found '${leftovers}'" numLeftovers EQUAL 0)

elseif(CASE STREQUAL "dump_default_path")
    run_app(r --dump-param-traits)
    expect("exit code 0, got ${r_RC}: ${r_ERR}" r_RC EQUAL 0)
    check_traits("${cwd}/ZEMMarivane-param-traits.json" 66 28 30)
    string(FIND "${r_ERR}${r_OUT}" "Wrote parameter traits to file: ${cwd}/ZEMMarivane-param-traits.json" at)
    expect("the success log line" NOT at EQUAL -1)

elseif(CASE STREQUAL "dump_relative_new_folder")
    run_app(r --dump-param-traits --dump-param-traits-path=new/folder/traits.json)
    expect("exit code 0, got ${r_RC}: ${r_ERR}" r_RC EQUAL 0)
    check_traits("${cwd}/new/folder/traits.json" 66 28 30)

elseif(CASE STREQUAL "dump_unwritable")
    # A folder that cannot be created (its parent is a plain file): exit 1 and the error lines.
    file(WRITE "${cwd}/plainfile" "x")
    run_app(r --dump-param-traits "--dump-param-traits-path=${cwd}/plainfile/sub/traits.json")
    expect("exit code 1, got ${r_RC}" r_RC EQUAL 1)
    string(FIND "${r_ERR}${r_OUT}" "Failed to create parameter trait output directory: ${cwd}/plainfile/sub" at)
    expect("the failure log line, got '${r_ERR}'" NOT at EQUAL -1)

elseif(CASE STREQUAL "window_without_display")
    # Any other start needs the window; without a display it must fail cleanly, not crash.
    run_app(r)
    expect("exit code 1, got ${r_RC}" r_RC EQUAL 1)
    string(FIND "${r_ERR}" "No display available" at)
    expect("a message on standard error, got '${r_ERR}'" NOT at EQUAL -1)

elseif(CASE STREQUAL "presets_without_display")
    # The preset options make no window: a save, a load then save, a reset then save and a load that
    # fails all run without a display, as the file checks do.
    run_app(saved --savePreset=default.state)
    expect("exit code 0, got ${saved_RC}: ${saved_ERR}" saved_RC EQUAL 0)
    expect("the saved state" EXISTS "${cwd}/default.state")
    file(READ "${cwd}/default.state" magic LIMIT 4)
    expect("a host state (\"VC2!\"), got '${magic}'" magic STREQUAL "VC2!")
    run_app(copied --loadPreset=default.state --savePreset=copy.state)
    expect("exit code 0, got ${copied_RC}: ${copied_ERR}" copied_RC EQUAL 0)
    file(SHA256 "${cwd}/default.state" original)
    file(SHA256 "${cwd}/copy.state" copy)
    expect("a loaded state to save as it was" original STREQUAL copy)
    run_app(reset --resetParams --savePreset=reset.state)
    expect("exit code 0, got ${reset_RC}: ${reset_ERR}" reset_RC EQUAL 0)
    expect("the reset state" EXISTS "${cwd}/reset.state")
    run_app(missing --loadPreset=missing.state --savePreset=never.state)
    expect("exit code 1, got ${missing_RC}" missing_RC EQUAL 1)
    string(FIND "${missing_ERR}" "State file does not exist" at)
    expect("the load error on standard error, got '${missing_ERR}'" NOT at EQUAL -1)
    expect("no state saved after a failed load" NOT EXISTS "${cwd}/never.state")

else()
    message(FATAL_ERROR "unknown case '${CASE}'")
endif()
