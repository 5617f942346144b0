# Counts one CTest run from its JUnit report (ctest --output-junit) for scripts/ci-lib.sh.
#
#   awk -v step=<name> -v strict=<0|1> -f ctest-counts.awk <expected skips file> <JUnit report>
#
# Prints every skipped test with the reason its output gives, then one line
#     counts: <passed> <failed> <skipped>
# A test counts as
#   - failed:  it failed, timed out, could not start or lost a fixture it needs (as CTest counts it);
#   - skipped: CTest skipped it (SKIP_RETURN_CODE or SKIP_REGULAR_EXPRESSION: exit 77, GTEST_SKIP) or it
#              is disabled, and a line of its output matches one of the step's expected skips; a skip
#              that matches none is a test CI expects to run, and counts as failed (with strict=0 every
#              skip counts as skipped);
#   - passed:  otherwise.
# The expected skips file holds lines "<step> <extended regular expression>"; '#' starts a comment.
#
# CTest writes each <testcase ...> element's start tag, its <skipped .../> or <failure .../> element and
# the <system-out> start on lines of their own; the output itself may span lines, with the XML escapes.

function unescape(text) {
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'", text)
    gsub(/&amp;/, "\\&", text)
    return text
}

function attribute(line, key,    rest) {
    if (!match(line, key "=\"[^\"]*\""))
        return ""
    rest = substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
    return unescape(rest)
}

# The line that says why a test skipped: GoogleTest's message after "Skipped", else the last non-empty
# line of the output that is not GoogleTest's own summary.
function reason(    i, line, previous) {
    for (i = 1; i <= output_lines; i++) {
        line = output[i]
        sub(/^[ \t]+/, "", line)
        sub(/[ \t\r]+$/, "", line)
        if (previous ~ /: Skipped$/ && line != "")
            return line
        previous = line
    }
    for (i = output_lines; i >= 1; i--) {
        line = output[i]
        sub(/^[ \t]+/, "", line)
        sub(/[ \t\r]+$/, "", line)
        if (line != "" && line !~ /^\[  SKIPPED \]/ && line !~ /^\[[=-]/)
            return line
    }
    return "no reason given"
}

function expected_skip(why,    i, p) {
    if (strict == "0")
        return 1
    for (p = 1; p <= patterns; p++) {
        if (why ~ pattern[p])
            return 1
        for (i = 1; i <= output_lines; i++)
            if (output[i] ~ pattern[p])
                return 1
    }
    return 0
}

function finish_case(    why) {
    if (name == "")
        return
    if (status == "run") {
        passed++
    } else if (status == "disabled" || (status == "notrun" && skip_message ~ /^SKIP_/)) {
        why = status == "disabled" ? "disabled" : reason()
        if (expected_skip(why)) {
            skipped++
            print step ": skipped: " name " (" why ")"
        } else {
            failed++
            print step ": skipped but CI expects it to run (counted as failed): " name " (" why ")"
        }
    } else {
        failed++
    }
    name = ""
}

FNR == 1 { file++ }

file == 1 {
    if ($0 ~ /^[ \t]*(#|$)/)
        next
    if ($1 == step) {
        expression = $0
        sub(/^[ \t]*[^ \t]+[ \t]+/, "", expression)
        pattern[++patterns] = expression
    }
    next
}

/<testcase / {
    finish_case()
    name = attribute($0, "name")
    status = attribute($0, "status")
    skip_message = ""
    output_lines = 0
    in_output = 0
    cases++
    next
}

/<skipped / { skip_message = attribute($0, "message") }

/<system-out>/ {
    in_output = 1
    line = $0
    sub(/.*<system-out>/, "", line)
    if (line ~ /<\/system-out>/) {
        sub(/<\/system-out>.*/, "", line)
        in_output = 0
    }
    output[++output_lines] = unescape(line)
    next
}

in_output {
    line = $0
    if (line ~ /<\/system-out>/) {
        sub(/<\/system-out>.*/, "", line)
        in_output = 0
    }
    output[++output_lines] = unescape(line)
    next
}

/<\/testcase>/ { finish_case() }

END {
    finish_case()
    print "counts: " passed + 0 " " failed + 0 " " skipped + 0
}
