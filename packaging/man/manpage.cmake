# Writes the manual page of kv4410-cli, kv4410-cli.1.gz: help2man makes it from the program's
# --help and --version, with a section of its own for each command from
# "kv4410-cli help COMMAND", and the environment and the README from kv4410-cli.h2m.
#   cmake -DCLI=PROGRAM -DHELP2MAN=help2man -DGZIP=gzip -DSOURCE=DIR -DWORK=DIR -P manpage.cmake
set(include ${WORK}/kv4410-cli.h2m)
file(WRITE ${include} "[COMMANDS]\n")
foreach(command decode list capture record recordings join)
    execute_process(COMMAND ${CLI} help ${command} OUTPUT_VARIABLE text RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "kv4410-cli help ${command} failed: ${result}")
    endif()
    # The help as it stands, in roff: a backslash is \e, and a line may not start a request.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    file(APPEND ${include} ".SS \"kv4410-cli ${command}\"\n.nf\n${text}.fi\n")
endforeach()
file(READ ${SOURCE}/kv4410-cli.h2m extra)
file(APPEND ${include} "${extra}")

execute_process(
    COMMAND ${HELP2MAN} --no-info --section 1
        --name "list, capture, decode and record a KV4410 bench multimeter"
        --include ${include} --output ${WORK}/kv4410-cli.1 ${CLI}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed: ${result}")
endif()
# -n: no name or time in the archive, so the same page gives the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${WORK}/kv4410-cli.1 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed: ${result}")
endif()
