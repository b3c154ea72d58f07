# SPDX-License-Identifier: Apache-2.0
# cmake -DPROGRAM=brix-cli -DTEMPLATE=brix-cli.bash.in -DOUTPUT=brix-cli -P GenerateCompletion.cmake
# Writes the bash completion of brix-cli from its own --help, so the commands
# and options completed are those of the command table the program was built
# with. The help lists:
#   Options:                     Commands:
#     --port NAME  text            read [-o FILE]  text
#     --color=WHEN text            provision FILE --all  text
#     -q           text
# and the usage line gives the choices of --color=.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()

string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(section "")
set(options "")
set(value_options "")
set(commands "")
set(cases "")
set(colors "")
foreach(line IN LISTS lines)
  if(line MATCHES "\\[--color=([a-z|]+)\\]")
    string(REPLACE "|" " " colors "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^([A-Z][A-Za-z ]*):$")
    set(section "${CMAKE_MATCH_1}")
    continue()
  elseif(line STREQUAL "")
    set(section "")
    continue()
  endif()
  if(section STREQUAL "Options")
    # "  -o, --output FILE  text": each spelling; a value after a blank or "=".
    if(line MATCHES "^  ((-[-A-Za-z0-9]+)(, -[-A-Za-z0-9]+)*)(=[A-Z]+| [A-Z][A-Z_]*)?( |$)")
      string(REPLACE ", " ";" names "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_4}")
      foreach(name IN LISTS names)
        if(value MATCHES "^=")
          list(APPEND options "${name}=")
        else()
          list(APPEND options "${name}")
          if(value)
            list(APPEND value_options "${name}")
          endif()
        endif()
      endforeach()
    endif()
  elseif(section STREQUAL "Commands")
    # "  name SYNOPSIS   summary": the synopsis ends at the first double blank.
    if(line MATCHES "^  ([a-z][-a-z]*)(( [^ ]+)*)  ")
      set(name "${CMAKE_MATCH_1}")
      string(STRIP "${CMAKE_MATCH_2}" synopsis)
      list(APPEND commands "${name}")
      string(REGEX MATCHALL "-[-A-Za-z0-9]+" command_options "${synopsis}")
      list(JOIN command_options " " command_options)
      # A FILE that is an option's value ("-o FILE") is completed there.
      string(REGEX REPLACE "-[-A-Za-z0-9]+ [A-Z]+" "" positional "${synopsis}")
      if(positional MATCHES "NAME")
        set(arguments "parameters")
      elseif(positional MATCHES "FILE")
        set(arguments "files")
      elseif(positional MATCHES "COMMAND")
        set(arguments "commands")
      else()
        set(arguments "none")
      endif()
      string(APPEND cases "        ${name}) command_options=\"${command_options}\" arguments=${arguments} ;;\n")
    endif()
  endif()
endforeach()

if(NOT commands OR NOT options)
  message(FATAL_ERROR "no commands or options found in the help of ${PROGRAM}")
endif()
if(NOT "--help" IN_LIST options)
  list(APPEND options "--help")
endif()
list(JOIN commands " " BRIX_COMMANDS)
list(JOIN options " " BRIX_OPTIONS)
list(JOIN value_options " " BRIX_VALUE_OPTIONS)
set(BRIX_COLORS "${colors}")
set(BRIX_COMMAND_CASES "${cases}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
